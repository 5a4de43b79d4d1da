#!/usr/bin/env bash
# zorv against zorv-sandbox: a command of each family doing real work, what --json prints, how
# flags reach the service (query, body, header, path), the default project, the confirmation
# gate, and how the service's refusals come out.
# Usage: execute_sandbox.sh BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"

start_sandbox

# Ids of requests differ between two calls; everything else in a reply must not.
same_id() { sed -E 's/"requestId":"req_[0-9]+"/"requestId":"R"/'; }
# GET PATH?QUERY with the API key, as the service answers it to anyone.
api_get() { curl -sS -H "x-api-key: $KEY" "$API$1"; }
api_post() {
  curl -sS -X POST -H "x-api-key: $KEY" -H 'Content-Type: application/json' --data "$2" "$API$1"
}
shot_json() { "$ZORV" shot get "$1" --json | jq -c "$2"; }

# --- select, list and get --------------------------------------------------------------------

run_zorv select --scene-range 1-2 --time-of-day night --json
expect_rc "select with filters succeeds" 0
expect_eq "select: scene 2 is at dawn, so only scene 1's twelve shots are night" \
  "$(echo "$OUT" | jq -c '[.data.total, .data.ids[0], .data.ids[11]]')" \
  '[12,"shot_01H8N4","shot_01H8NF"]'

# A list, an enum and an int filter all have to reach the service for this answer: Jane and
# Alex share shots 1, 4, 5, 8, 9, 12 at night and 37, 41, 45 at dusk.
run_zorv shot list --time-of-day night --cast-includes char_jane,char_alex --limit 4 --json
expect_rc "shot list with query filters succeeds" 0
expect_eq "shot list: list, enum and int filters in the query" \
  "$(echo "$OUT" | jq -c '[[.data.items[].number], .next.cursor]')" '[[1,4,5,8],"cur_4"]'
run_zorv shot list --time-of-day night --cast-includes char_jane,char_alex --limit 4
expect_contains "shot list: the next page is offered" "$OUT" "  More:  add --cursor cur_4"
run_zorv shot list --time-of-day night --cast-includes char_jane,char_alex --cursor cur_4 --json
expect_eq "shot list: --cursor reaches the service" \
  "$(echo "$OUT" | jq -c '[.data.items[].number]')" '[9,12]'

run_zorv shot get shot_01H8N4
expect_rc "shot get succeeds" 0
expect_contains "shot get: the summary leads" "$OUT" "Shot 1, in scene 1."
expect_contains "shot get: fields laid out" "$OUT" "  location           INT. KITCHEN"

# --- --json prints the body exactly as the service sent it ----------------------------------

for case in "/v1/shots?limit=3&sceneRange=1|shot list --scene-range 1 --limit 3" \
  "/v1/shots/shot_01H8N4|shot get shot_01H8N4" "/v1/credits/balance|credits balance"; do
  url=${case%%|*}
  read -ra args <<<"${case#*|}"
  run_zorv "${args[@]}" --json
  same_id <"$SCRATCH/run.out" >"$SCRATCH/got"
  { api_get "$url" | same_id && echo; } >"$SCRATCH/want"
  check "--json: zorv ${args[*]} prints GET $url byte for byte" cmp -s "$SCRATCH/got" "$SCRATCH/want"
  expect_stderr_eq "--json: zorv ${args[*]} writes nothing on stderr" ""
done

compare='[{"quality":"draft"},{"quality":"high"}]'
run_zorv estimate --operation shot.render --target-ids shot_01H8N4,shot_01H8N5 --compare "$compare" --json
expect_eq "--json: a POST's reply is the service's document" \
  "$(echo "$OUT" | jq -S 'del(.requestId)')" \
  "$(api_post /v1/estimates "{\"operation\":\"shot.render\",\"targetIds\":[\"shot_01H8N4\",\"shot_01H8N5\"],\"compare\":$compare}" |
    jq -S 'del(.requestId)')"

# --- changes show up in a later get ----------------------------------------------------------

expect_eq "seeded posture" "$(shot_json shot_01H8N4 .data.posture.char_jane.posture)" '"standing"'
run_zorv shot set-posture shot_01H8N4 --character-id char_jane --posture seated
expect_rc "set-posture succeeds" 0
expect_contains "set-posture: the service's summary" "$OUT" "Shot 1: Jane is now seated."
expect_eq "set-posture: a later get sees it" \
  "$(shot_json shot_01H8N4 .data.posture.char_jane.posture)" '"seated"'

# The path's {kind} comes from --kind; a "kind" left in the body would be refused.
run_zorv shot set-prompt shot_01H8N5 --kind firstFrame --text "rain streaks the window"
expect_rc "set-prompt with --kind succeeds" 0
expect_eq "set-prompt: --kind picked the prompt that changed" \
  "$(shot_json shot_01H8N5 '.data.prompts | [.firstFrame, .video]')" \
  '["rain streaks the window","medium shot, INT. KITCHEN - NIGHT. Jane makes coffee nobody asked for while Alex pretends to sleep at the table."]'

# DELETE carries its members in a body.
expect_eq "seeded: shot 1 and five others are hero" \
  "$(shot_json shot_01H8N4 .data.tags)" '["hero"]'
run_zorv tag remove --tags hero --target-ids shot_01H8N4
expect_rc "tag remove succeeds" 0
expect_contains "tag remove: the service's summary" "$OUT" "1 tag came off 1 thing."
expect_eq "tag remove: shot 1 lost the tag" "$(shot_json shot_01H8N4 .data.tags)" '[]'
expect_eq "tag remove: shot 11 kept it" "$(shot_json shot_01H8NE .data.tags)" '["hero"]'

run_zorv project update proj_01H8N4 --target-duration-min 95
expect_rc "project update (PATCH) succeeds" 0
expect_eq "project update: project list sees it" \
  "$("$ZORV" project list --json | jq -c '.data.items[] | select(.id=="proj_01H8N4") | .targetDurationMin')" 95

run_zorv character create --name Nia
expect_rc "character create succeeds" 0
expect_eq "character create: character list sees it" \
  "$("$ZORV" character list --json | jq -c '[.data.items[].name] | index("Nia") != null')" true

# --- credits ---------------------------------------------------------------------------------

sandbox_call POST /sandbox/reset >/dev/null
run_zorv audit continuity --dimensions wardrobe --target-ids shot_01H8N4
expect_rc "audit continuity succeeds" 0
expect_stdout_eq "generate: the reply laid out, the credit line last" \
  $'\n1 finding in 1 shot. Nothing was changed.\n\n  audit id  audit_01H8N5\n  findings  finding_01H8N6\n\n  ~2 credits · 2 spent · balance 12,000 → 11,998\n\n'
run_zorv credits balance
expect_contains "credits balance: the balance moved" "$OUT" "You have 11,998 credits."

# --- body shapes: dotted members, the idempotency key as a header ---------------------------

create=(batch create --operation shot.render --target-ids shot_01H8N4,shot_01H8N5
  --budget-max-credits 30 --budget-on-exceed ask --notify-on-complete)
run_zorv "${create[@]}" --idempotency-key e2e-key-1 --json
expect_rc "batch create with a budget succeeds" 0
first=$(echo "$OUT" | jq -r .batch.batchId)
expect_stderr_eq "batch create: budget.maxCredits and budget.onExceed arrived" \
  $'  ⚠ The cap of 30 credits pays for 1 of 2 items; the batch waits for you there.\n'
expect_eq "batch create: one item charged" "$(echo "$OUT" | jq -c .credits.spent)" 25
run_zorv "${create[@]}" --idempotency-key e2e-key-1 --json
expect_rc "batch create again with the same key succeeds" 0
expect_contains "same key, same body: the service replays" "$ERR" \
  "This key already started this batch; nothing new was charged."
expect_eq "same key, same body: the same batch" "$(echo "$OUT" | jq -r .batch.batchId)" "$first"
run_zorv batch create --operation shot.render --target-ids shot_01H8N6 --idempotency-key e2e-key-1
expect_rc "same key, other body: refused" 1
expect_contains "same key, other body: the service's message" "$ERR" \
  "That idempotency key was used for a different batch."

# --- the default project ---------------------------------------------------------------------

# proj_01H8N5 is empty: a project id that reaches the service gives no shots.
run_zorv shot list --project-id proj_01H8N5 --json
expect_eq "--project-id on a GET goes in the query" "$(echo "$OUT" | jq -c .data.total)" 0
run_zorv select --scene-range 1 --project-id proj_01H8N5 --json
expect_eq "--project-id on a POST goes in the body" "$(echo "$OUT" | jq -c .data.total)" 0
run_zorv select --scene-range 1 --project-id proj_nope
expect_rc "--project-id on a POST: an unknown project is refused" 1
expect_contains "--project-id on a POST: the service names it" "$ERR" \
  "There's no project proj_nope in ZORV."
# The sandbox refuses members a route doesn't take, so these succeed only if it went nowhere.
run_zorv shot get shot_01H8N4 --project-id proj_01H8N5
expect_rc "--project-id on a GET route without one is not sent" 0
run_zorv estimate --operation shot.render --target-ids shot_01H8N4 --project-id proj_01H8N5
expect_rc "--project-id on a POST route without one is not sent" 0

# A JSON flag of the wrong type is refused before anything is sent, naming the flag and the
# shape it takes; the sandbox, like the service, refuses such a field rather than drop it: a
# batch whose settings were dropped would run, and be priced, on the defaults.
balance_before=$(api_get /v1/credits/balance | jq .data.balance)
sent=$(sandbox_api_requests)
run_zorv batch create --operation shot.render --selection-id sel_01H8N4 \
  --params '"{\"quality\":\"draft\"}"'
expect_rc "--params as a JSON string: refused" 2
expect_contains "--params as a JSON string: names the flag and the shape" "$ERR" \
  '--params takes an object, not "{\"quality\":\"draft\"}".'
expect_eq "--params as a JSON string: nothing sent" "$(sandbox_api_requests)" "$sent"
expect_eq "the sandbox refuses the field's type" \
  "$(api_post /v1/batches '{"operation":"shot.render","selectionId":"sel_01H8N4","params":"{}"}' |
    jq -c '[.error.code, .error.details.parameter]')" '["invalid_value","params"]'
expect_eq "--params as a JSON string: nothing spent" \
  "$(api_get /v1/credits/balance | jq .data.balance)" "$balance_before"

# --- the confirmation gate -------------------------------------------------------------------

sent=$(sandbox_api_requests)
refusal="\`zorv export cut\` might cost credits, so it won't run on its own."
run_zorv export cut --scope act2 --out "$SCRATCH/cut"
expect_rc "export cut without --confirm is refused" 2
expect_contains "export cut without --confirm: why" "$ERR" "$refusal"
expect_contains "export cut without --confirm: what to run first" "$ERR" \
  "zorv reframe check --aspect-ratio 9:16   # free — tells you which shots need remaking"
run_zorv export cut --scope act2 --confirm=false --out "$SCRATCH/cut"
expect_rc "export cut --confirm=false is refused" 2
expect_eq "refused: no request reached the sandbox" "$(sandbox_api_requests)" "$sent"
check "refused: nothing was downloaded" test ! -e "$SCRATCH/cut"
run_zorv export cut --scope act2 --confirm --out "$SCRATCH/cut"
expect_rc "export cut --confirm runs" 0
expect_eq "export cut --confirm: one request" "$(sandbox_api_requests)" $((sent + 1))
check "export cut --confirm: the cut was downloaded" test -s "$SCRATCH/cut/the-long-night-cut.mp4"

# --- refusals --------------------------------------------------------------------------------

run_zorv shot get shot_01H8ZZ
expect_rc "not found: exit 1" 1
expect_stderr_eq "not found: message and remedy, no details, no request id" \
  $'\n✗ There\'s no shot shot_01H8ZZ in ZORV.\n\n  `zorv select --shot-range 12` turns a shot number into its id.\n\n'
expect_eq "not found: nothing on stdout" "$OUT" ""

run_zorv shot get shot_01H8ZZ --verbose
expect_rc "not found --verbose: exit 1" 1
expect_contains "--verbose: details" "$ERR" $'\n  details:\n    id: shot_01H8ZZ\n'
check "--verbose: the request id" grep -Eq '^  request id: req_[0-9]+$' "$SCRATCH/run.err"

run_zorv shot get shot_01H8ZZ --json
expect_rc "not found --json: exit 1" 1
same_id <"$SCRATCH/run.out" >"$SCRATCH/got"
{ api_get /v1/shots/shot_01H8ZZ | same_id && echo; } >"$SCRATCH/want"
check "--json: the error body as sent, on stdout" cmp -s "$SCRATCH/got" "$SCRATCH/want"
expect_stderr_eq "--json: nothing on stderr" ""

run_zorv shot set-posture shot_01H8NF --character-id char_jane --posture seated
expect_rc "a locked shot: exit 6" 6
expect_contains "a locked shot: the service's message" "$ERR" \
  "Shot 12 is locked, and the lock binds this tool too."

knobs '{"failNext":{"status":400,"code":"unknown_parameter","count":1}}'
run_zorv shot list
expect_rc "unknown_parameter from the service: exit 2" 2
expect_contains "unknown_parameter: the service's message" "$ERR" \
  "✗ The sandbox was told to fail this call."

knobs '{"failNext":{"status":503,"code":"internal","count":1}}'
run_zorv shot list
expect_rc "a 5xx: exit 10" 10
check "a 5xx: the request id without --verbose" \
  grep -Eq '^  request id: req_[0-9]+$' "$SCRATCH/run.err"

stop_sandbox
start_sandbox --quiet --credits 1
run_zorv audit continuity --target-ids shot_01H8N4
expect_rc "insufficient credits: exit 5" 5
expect_contains "insufficient credits: the service's message" "$ERR" \
  "✗ That needs 2 credits and you have 1."
run_zorv audit continuity --target-ids shot_01H8N4 --json
expect_rc "insufficient credits --json: exit 5" 5
expect_eq "insufficient credits --json: the error body" \
  "$(echo "$OUT" | jq -c '[.error.code, .error.details.shortBy]')" '["insufficient_credits",1]'

finish
