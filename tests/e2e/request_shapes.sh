#!/usr/bin/env bash
# What zorv puts on the wire, read back from a server that records every request: the query of
# a GET, the body of a POST, PATCH and DELETE (or its absence), the idempotency key as a header,
# the path filled from a flag, and where --project-id goes.
# Usage: request_shapes.sh BUILD_DIR [FAULT_SERVER]
. "$(dirname "$0")/lib.sh" "$1"
FAULT_SERVER_BIN=${2:-}

start_fault_server ok

# The last request recorded, as one JSON object.
last_request() { tail -n 1 "$FAULT_LOG"; }
field() { last_request | jq -cS "$1"; }
# The query of the last request, decoded, one "name=value" a line in the order sent.
query_lines() {
  local target q pair
  target=$(last_request | jq -r .target)
  [[ $target == *\?* ]] || return 0
  q=${target#*\?}
  IFS='&' read -ra pairs <<<"$q"
  for pair in "${pairs[@]}"; do
    pair=${pair//+/ }
    printf '%b\n' "${pair//%/\\x}"
  done
}
# sent NAME ARGS...: runs zorv, which must succeed and send exactly one request.
sent() {
  local name=$1 before
  shift
  before=$(wc -l <"$FAULT_LOG")
  run_zorv "$@"
  if [ "$RC" = 0 ] && [ "$(wc -l <"$FAULT_LOG")" = $((before + 1)) ]; then
    pass "$name: one request"
  else
    fail "$name: one request" "log grew from $before to $(wc -l <"$FAULT_LOG")"
  fi
}

sent "GET list" shot list --time-of-day night --cast-includes char_jane,char_alex --limit 4 \
  --project-id proj_X
expect_eq "GET list: method and path" "$(field '[.method, (.target | sub("\\?.*"; ""))]')" \
  '["GET","/v1/shots"]'
expect_eq "GET list: every filter in the query, the project among them" "$(query_lines)" \
  "castIncludes=char_jane,char_alex
limit=4
projectId=proj_X
timeOfDay=night"
expect_eq "GET list: no body, no content type" "$(field '[.body, .headers["content-type"]]')" \
  '["",null]'

sent "GET one" shot get shot_01H8N4 --project-id proj_X
expect_eq "GET one: a route without a project sends none, and no query at all" \
  "$(field .target)" '"/v1/shots/shot_01H8N4"'

sent "POST" select --scene-range 1 --project-id proj_X
expect_eq "POST: the project goes in the body" "$(field '.body | fromjson')" \
  '{"projectId":"proj_X","sceneRange":"1"}'
expect_eq "POST: the query stays empty" "$(field .target)" '"/v1/selections"'

sent "PUT whose own flag is --project-id" context set --project-id proj_Y
expect_eq "PUT: projectId in the body once" "$(field .body)" '"{\"projectId\":\"proj_Y\"}"'

sent "POST without members" context pop
expect_eq "POST without members: no body at all, no content type" \
  "$(field '[.method, .body, .headers["content-type"]]')" '["POST","",null]'

sent "DELETE with members" tag remove --tags "hero,for review" --target-ids shot_01H8N4
expect_eq "DELETE: its members travel as a JSON body" \
  "$(field '[.method, .target, .headers["content-type"], (.body | fromjson)]')" \
  '["DELETE","/v1/tags","application/json",{"tags":["hero","for review"],"targetIds":["shot_01H8N4"]}]'

sent "PATCH filling the path from a flag" shot set-prompt shot_01H8N5 --kind firstFrame \
  --text "rain streaks the window" --mode append
expect_eq "PATCH: {kind} filled from --kind, and kind left out of the body" \
  "$(field '[.method, .target, (.body | fromjson)]')" \
  '["PATCH","/v1/shots/shot_01H8N5/prompts/firstFrame",{"mode":"append","text":"rain streaks the window"}]'

sent "batch create" batch create --operation shot.render --target-ids shot_01H8N4 \
  --budget-max-credits 200 --budget-on-exceed stop --notify-on-complete \
  --idempotency-key e2e-key-7 --project-id proj_X
expect_eq "batch create: the idempotency key is a header" \
  "$(field '.headers["idempotency-key"]')" '"e2e-key-7"'
expect_eq "batch create: dotted flags nest, and neither the key nor the project is in the body" \
  "$(field '.body | fromjson')" \
  '{"budget":{"maxCredits":200,"onExceed":"stop"},"notify":{"onComplete":true},"operation":"shot.render","targetIds":["shot_01H8N4"]}'

finish
