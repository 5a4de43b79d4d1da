#!/usr/bin/env bash
# The zsh completion function, through zsh's own completion system: an interactive zsh in a
# pseudo-terminal (zsh/zpty), with the generated _zorv first on $fpath and compinit run, is
# sent each line and a Tab, and records every candidate the completion adds (with any prefix
# it set aside, such as "--flag=" or "@"). Installs zsh from Debian when it is missing; 77
# (skipped) when it cannot.
#
#   zsh_completion.sh BUILD_DIR COMPLETION_FILE
. "$(dirname "$0")/need.sh"
need zsh zsh
. "$(dirname "$0")/lib.sh" "$1"
COMPLETION=$(realpath "${2:?usage: $0 BUILD_DIR COMPLETION_FILE}")
mkdir -p "$SCRATCH/fpath" "$SCRATCH/zsh"
cp "$COMPLETION" "$SCRATCH/fpath/_zorv"

# Arguments: the $fpath folder and an output folder; lines on stdin. Candidates of line N go
# to OUT/N, and OUT/N.done appears when that completion has ended.
HARNESS='
zmodload zsh/zpty || exit 2
zpty z zsh -f -i
zpty -w z "fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "unsetopt autolist; bindkey \"^I\" complete-word"
zpty -w z '\''compadd() {
  if (( ! ${@[(I)-[OAD]*]} )); then
    local -a hits
    builtin compadd -O hits "$@"
    (( $#hits )) && print -rl -- ${IPREFIX}${^hits} >>| $zt_out
  fi
  builtin compadd "$@"
}'\''
zpty -w z "_zt_done() { : >| \$zt_out.done }"
integer n=0
while IFS= read -r line; do
  (( n++ ))
  zpty -w z "zt_out=${(q)2}/$n; : >| \$zt_out; comppostfuncs=(_zt_done)"
  zpty -w -n z "$line"$'\''\t'\''
  for i in {1..500}; do [[ -e $2/$n.done ]] && break; sleep 0.02; done
  [[ -e $2/$n.done ]] || { print -u2 "no completion ended for: $line"; exit 3 }
  zpty -w -n z $'\''\C-u'\''
done
zpty -d z
'

complete_lines() {
  local lines n
  lines=$(cat)
  rm -f "$SCRATCH"/zsh/*
  (cd "$PWD" && zsh -f -c "$HARNESS" harness "$SCRATCH/fpath" "$SCRATCH/zsh" <<<"$lines") || return
  for ((n = 1; n <= $(wc -l <<<"$lines"); n++)); do
    LC_ALL=C sort -u "$SCRATCH/zsh/$n" | paste -sd ' ' -
  done
}

check_table "every noun, and nothing else, at the start" < <(rows_nouns)
check_table "the flags of a few commands, with the global flags" < <(rows_flags |
  grep -E '^zorv (select|shot set-posture|batch create|login|version) --	')

check_table "prefixes, flag values and the words a flag takes" <<'ROWS'
zorv sho	shot
zorv shot set-pos	set-posture
zorv shot set-posture --po	--posture
zorv scene set-time-of-day scene_01H8N4 --time-of-day=d	--time-of-day=dawn --time-of-day=day --time-of-day=dusk
zorv --project-id proj_1 shot set-pos	set-posture
zorv --mode 	local production
zorv batch create --mode 	execute plan
zorv version 	diff list restore
ROWS

# File names come quoted, the way zsh inserts them.
enter_workdir
check_table "folders after --out, files for asset upload and after @" <<'ROWS'
zorv export videos --selection-id sel_1 --out 	renders stills
zorv asset upload 	kitchen\ ref.png notes.txt renders stills
zorv batch create --params @n	@notes.txt
ROWS

finish
