#!/usr/bin/env bash
# Watching a batch end to end: a watched batch runs to its end and is rendered once, with the
# retry hint for failed items on the error stream; an end state in the first answer needs no
# poll; Ctrl+C between polls only detaches, Ctrl+C during a poll stops the command.
. "$(dirname "$0")/lib.sh" "$1"

# The sandbox's request log tells how often the watch asked.
polls_of() { grep -c "GET /v1/batches/$1 " "$SANDBOX_LOG"; }

new_batch() {
  run_zorv batch create --operation shot.render --selection-id sel_01H8N4 --params "$1" --json
  BATCH=$(echo "$OUT" | jq -r '.batch.batchId // empty')
  [ -n "$BATCH" ] || { fail "batch create" "no batch id"; exit 1; }
}

# --- to the end ----------------------------------------------------------------------------
# Six steps of 500 ms: the first answer is still going (even from a slow, instrumented build),
# the end comes after a poll or two.
start_sandbox --batch-step-ms 500

new_batch '{"failCount":3}'
started=$(date +%s%N)
run_zorv batch get "$BATCH" --watch
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect_rc "failures: exit 0" 0
expect_contains "failures: final render on stdout" "$OUT" "completed with failures"
expect_contains "failures: the render names the batch" "$OUT" "$BATCH"
expect_contains "failures: retry hint on stderr" "$ERR" "  3 didn't make it. To run just those again:
    zorv batch retry $BATCH --only failed"
expect_not_contains "failures: no hint on stdout" "$OUT" "didn't make it"
expect_not_contains "failures: no progress on stdout" "$OUT" "░"
expect_contains "failures: progress went to stderr" "$ERR" "░"
check "failures: it polled" [ "$(polls_of "$BATCH")" -ge 2 ]
check "failures: polls a second apart" [ "$elapsed_ms" -ge 1000 ]

# With --json the final answer is the whole output, and still exits 0.
new_batch '{"failCount":3}'
run_zorv batch get "$BATCH" --watch --json
expect_rc "json: exit 0" 0
expect_eq "json: final state on stdout" "$(echo "$OUT" | jq -r '.data.state')" \
  "completed_with_failures"
expect_eq "json: failed count" "$(echo "$OUT" | jq -r '.data.failed')" 3
expect_contains "json: retry hint on stderr" "$ERR" "zorv batch retry $BATCH --only failed"

# A clean batch: no hint at all.
new_batch '{}'
run_zorv batch get "$BATCH" --watch
expect_rc "clean: exit 0" 0
expect_contains "clean: final render" "$OUT" "completed: all 12 done"
expect_not_contains "clean: no retry hint" "$ERR" "didn't make it"

# --- an end state at once ------------------------------------------------------------------
# The seeded batch has ended with 2 failures; paused and cancelled end the watch the same way.
run_zorv batch get batch_01H8N4 --watch
expect_rc "seeded: exit 0" 0
expect_contains "seeded: rendered" "$OUT" "batch_01H8N4"
expect_contains "seeded: retry hint" "$ERR" "  2 didn't make it. To run just those again:
    zorv batch retry batch_01H8N4 --only failed"
expect_eq "seeded: no poll after the first answer" "$(polls_of batch_01H8N4)" 1

stop_sandbox

# --- interrupts ----------------------------------------------------------------------------
# Batches that stay queued for a minute: every interrupt lands while the watch is still on.
start_sandbox --batch-step-ms 60000

# Paused and cancelled end the watch at once, as other end states do.
while read -r how state; do
  new_batch '{}'
  run_zorv batch "$how" "$BATCH"
  [ "$RC" = 0 ] || fail "$how: batch $how"
  run_zorv batch get "$BATCH" --watch --json
  expect_rc "$how: exit 0" 0
  expect_eq "$how: rendered" "$(echo "$OUT" | jq -r .data.state)" "$state"
  expect_eq "$how: one request, no poll" "$(polls_of "$BATCH")" 1
  expect_not_contains "$how: no retry hint" "$ERR" "didn't make it"
done <<'TABLE'
pause paused
cancel cancelled
TABLE


new_batch '{}'
start_zorv batch get "$BATCH" --watch
wait_for "$BG_ERR" '^  queued ' || fail "wait: the first line never came"
sleep 0.3
interrupt_zorv
expect_rc "wait: Ctrl+C detaches with exit 0" 0
expect_contains "wait: detach lines" "$ERR" "
  Stopped watching. The render keeps going — ZORV is doing it, not this terminal.
    zorv batch get $BATCH"
expect_eq "wait: a blank line closes it" "$(tail -c 2 "$BG_ERR" | od -An -c | tr -d ' ')" '\n\n'
expect_eq "wait: nothing on stdout" "$OUT" ""
run_zorv batch get "$BATCH" --json
expect_eq "wait: the batch keeps going" "$(echo "$OUT" | jq -r '.data.state')" queued

# A poll held for four seconds: Ctrl+C lands while it is in flight.
new_batch '{}'
start_zorv batch get "$BATCH" --watch
wait_for "$BG_ERR" '^  queued ' || fail "poll: the first line never came"
knobs '{"latencyMs":4000}'
sleep 1.7
interrupt_zorv
knobs '{"latencyMs":0}'
expect_rc "poll: Ctrl+C during a poll exits 130" 130
expect_contains "poll: stopped" "$ERR" "✗ Stopped."
expect_not_contains "poll: not a detach" "$ERR" "Stopped watching"
expect_eq "poll: nothing on stdout" "$OUT" ""

finish
