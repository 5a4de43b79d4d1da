#!/usr/bin/env bash
# The fish completion script, asked through fish's own `complete -C`, which returns what a Tab
# would offer. The whole route table of the built zorv is the reference, as for bash. Installs
# fish from Debian when it is missing; 77 (skipped) when it cannot.
#
#   fish_completion.sh BUILD_DIR COMPLETION_SCRIPT
. "$(dirname "$0")/need.sh"
need fish fish
. "$(dirname "$0")/lib.sh" "$1"
COMPLETION=$(realpath "${2:?usage: $0 BUILD_DIR COMPLETION_SCRIPT}")

complete_lines() {
  fish --no-config -c '
    source $argv[1]; or exit 1
    while read -l line
      set -l found (complete -C"$line" | cut -f1 | sort)
      echo "$found"
    end' "$COMPLETION"
}

check_table "every noun, and nothing else, at the start" < <(rows_nouns)
check_table "the verbs of every noun" < <(rows_verbs)
check_table "every flag of every command, with the global flags" < <(rows_flags)
check_table "the allowed values after every flag that has them" < <(rows_enums)

# fish offers whole words: "--flag=" stays in front of a value, and folders end in "/".
check_table "prefixes, flag values and the words a flag takes" <<'ROWS'
zorv sho	shot
zorv shot set-pos	set-posture
zorv shot set-posture --po	--posture
zorv scene set-time-of-day scene_01H8N4 --time-of-day=d	--time-of-day=dawn --time-of-day=day --time-of-day=dusk
zorv --project-id proj_1 shot set-pos	set-posture
zorv --api-url http://127.0.0.1:9112 shot set-pos	set-posture
zorv --mode 	local production
zorv batch create --mode 	execute plan
zorv select --expand x,	x,cast
zorv version 	diff list restore
zorv shot get shot_01H8N4 --ve	--verbose
zorv shot get 	
ROWS

enter_workdir
check_table "folders after --out, files for asset upload and after @" <<'ROWS'
zorv export videos --selection-id sel_1 --out 	renders/ stills/
zorv export videos --out=r	--out=renders/
zorv asset upload 	kitchen ref.png notes.txt renders/ stills/
zorv asset upload notes.txt 	
zorv batch create --params @n	@notes.txt
ROWS

finish
