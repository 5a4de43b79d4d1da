#!/usr/bin/env bash
# The bash completion script, driven the way bash drives it: the line split into COMP_WORDS as
# readline splits it (at blanks, with "=", ":" and "@" words of their own), COMP_CWORD at the
# end, then the completion function, in a bash without startup files. The whole route table of
# the built zorv (`zorv routes`) is the reference: every noun, every noun's verbs, every
# command's flags and every allowed value must be offered, and nothing else.
#
#   bash_completion.sh BUILD_DIR COMPLETION_SCRIPT
. "$(dirname "$0")/lib.sh" "$1"
COMPLETION=$(realpath "${2:?usage: $0 BUILD_DIR COMPLETION_SCRIPT}")

# Splits each line as readline does for completion, runs the completion function, prints
# COMPREPLY. Set -u, so that a reference to an unset variable fails the test.
HARNESS='
set -u
source "$1" || exit 1
while IFS= read -r line; do
  COMP_WORDS=() word=""
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == [\ =:@] ]]; then
      [[ -z $word ]] || COMP_WORDS+=("$word")
      [[ $c == " " ]] || COMP_WORDS+=("$c")
      word=""
    else
      word+=$c
    fi
  done
  # Right after "=", ":" or "@", the word under the cursor is that character itself.
  [[ -z $word && $line == *[=:@] ]] || COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
  _zorv zorv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " " -
  ((${#COMPREPLY[@]} != 0)) || echo
done
'
complete_lines() { bash --norc --noprofile -c "$HARNESS" harness "$COMPLETION"; }

# --- the whole table ------------------------------------------------------------------------
check_table "every noun, and nothing else, at the start" < <(rows_nouns)
check_table "the verbs of every noun" < <(rows_verbs)
check_table "every flag of every command, with the global flags" < <(rows_flags)
check_table "the allowed values after every flag that has them" < <(rows_enums)

# --- the shape of a command line --------------------------------------------------------------
# A command's own --mode takes values of its own; the global --mode takes local or production.
check_table "prefixes, flag values and the words a flag takes" <<'ROWS'
zorv sho	shot
zorv shot set-pos	set-posture
zorv shot set-posture --po	--posture
zorv scene set-time-of-day scene_01H8N4 --time-of-day=d	dawn day dusk
zorv scene set-time-of-day scene_01H8N4 --time-of-day=	dawn day dusk goldenHour night
zorv scene set-time-of-day --continuous --time-of-day n	night
zorv --project-id proj_1 shot set-pos	set-posture
zorv --json shot set-pos	set-posture
zorv --api-url=http://127.0.0.1:9112 shot set-pos	set-posture
zorv --api-url http://127.0.0.1:9112 shot set-pos	set-posture
zorv --api-url http://127.0.0.1:9112 --mode=l	local
zorv --mode 	local production
zorv --log-level d	debug
zorv batch create --mode 	execute plan
zorv batch create --operation shot.render --mode=p	plan
zorv select --expand x,	x,cast
zorv --ve	--verbose --version
zorv shot get shot_01H8N4 --ve	--verbose
zorv shot get 	
zorv shot set-posture shot_01H8N4 --character-id 	
zorv nosuch 	
zorv -- sho	shot
ROWS

# --- files and folders ------------------------------------------------------------------------
enter_workdir
check_table "folders after --out, files for asset upload and after @" <<'ROWS'
zorv export videos --selection-id sel_1 --out 	renders stills
zorv export videos --out=r	renders
zorv --config-dir s	stills
zorv asset upload 	kitchen ref.png notes.txt renders stills
zorv asset upload --kind outfit k	kitchen ref.png
zorv asset upload notes.txt 	
zorv asset finalize 	
zorv batch create --params @n	@notes.txt
zorv batch create --params @r	@renders/
zorv batch create --params n	
ROWS

# Loaded the way bash-completion loads it, the script registers the function for zorv.
registered=$(bash --norc --noprofile -c 'source "$1" && complete -p zorv' _ "$COMPLETION")
expect_eq "the script registers _zorv for zorv" "$registered" "complete -F _zorv zorv"

finish
