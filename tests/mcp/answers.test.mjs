// The text block is the answer: a client that passes only text to the model must still give it
// the rows, the ids, what changed and the next call, in tool and argument names. Every refusal,
// remedy and next-step line speaks the same words: no command-line flag, no zorv command line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSandbox, envFor, connect } from './lib.mjs';

const sb = await startSandbox(['--batch-step-ms', '300']);
const env = envFor(sb);
const text = (r) => r.content.filter((b) => b.type === 'text').map((b) => b.text).join('\n');
const knobs = (k) => fetch(`${sb.api}/sandbox/knobs`, { method: 'POST', headers: { 'x-api-key': sb.key }, body: JSON.stringify(k) });

test('a list gives a line per row, the count and the cursor in argument words', async () => {
  const client = await connect(env);
  const r = await client.callTool({ name: 'scene_list', arguments: { limit: 2 } });
  assert.equal(r.isError, false, text(r));
  const t = text(r);
  const rows = r.structuredContent.data.items;
  assert.equal(rows.length, 2);
  for (const row of rows) {
    assert.match(t, new RegExp(`^${row.id}  number: ${row.number}, heading: "${row.heading}", timeOfDay: ${row.timeOfDay}$`, 'm'));
  }
  assert.match(t, /^2 of 5 here\.$/m);
  assert.match(t, /^More: call scene_list again with the same arguments and cursor: "cur_2"\.$/m);
  assert.doesNotMatch(t, /--cursor|zorv /);

  // The cursor the text gave is the one that works.
  const cursor = t.match(/cursor: "([^"]+)"/)[1];
  const next = await client.callTool({ name: 'scene_list', arguments: { limit: 2, cursor } });
  assert.equal(next.structuredContent.data.items[0].id, 'scene_01H8N6');
  assert.match(text(next), /^scene_01H8N6  number: 3,/m);
});

test('a list tool called without a limit gets a page of 50, and the schema says so', async () => {
  const client = await connect(env);
  const { tools } = await client.listTools();
  for (const name of ['shot_list', 'scene_list']) {
    const limit = tools.find((t) => t.name === name).inputSchema.properties.limit;
    assert.equal(limit.default, 50, name);
    assert.match(limit.description, /50 when left out/, name);
  }
  const r = await client.callTool({ name: 'shot_list', arguments: {} });
  assert.equal(r.isError, false, text(r));
  assert.equal(r.structuredContent.data.items.length, 50);
  assert.equal(r.structuredContent.data.total, 60);
  const t = text(r);
  assert.equal(t.split('\n').filter((l) => /^shot_\w+  number: /.test(l)).length, 50);
  assert.match(t, /^50 of 60 here\.$/m);
  assert.match(t, /cursor: "cur_50"/);
  // A limit given is kept; select, whose limit never caps the ids, gets no default.
  const three = await client.callTool({ name: 'shot_list', arguments: { limit: 3 } });
  assert.equal(three.structuredContent.data.items.length, 3);
  const sel = await client.callTool({ name: 'select', arguments: {} });
  assert.equal(sel.structuredContent.data.ids.length, 60);
  assert.equal(sel.structuredContent.data.items, undefined);
  assert.match(text(sel), /^ids: (shot_\w+, ){59}shot_\w+$/m);
});

test('a get is key: value lines; a change is one short line saying what changed on which id', async () => {
  const client = await connect(env, ['--toolsets', 'select,change']);
  const got = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N5' } });
  const g = text(got);
  assert.match(g, /^id: shot_01H8N5$/m);
  assert.match(g, /^renderState: \w+$/m);
  assert.match(g, /^camera\.shotSize: \w+$/m);
  assert.doesNotMatch(g, /^ /m, 'no padded table');

  const set = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: 'shot_01H8N5', characterId: 'char_jane', posture: 'kneeling' } });
  assert.equal(set.isError, false, text(set));
  const t = text(set);
  assert.ok(t.length <= 400, `${t.length} characters: ${t}`);
  assert.doesNotMatch(t, /\n/);
  assert.match(t, /^shot_set_posture on shot_01H8N5 \(characterId: char_jane, posture: kneeling\) — ZORV said: "\S/);
  assert.equal(set.structuredContent.data.id, 'shot_01H8N5', 'the structured content is still the envelope');
});

test('a batch gives its id, state and counts, and names batch_wait with its batchId', async () => {
  const client = await connect(env, ['--toolsets', 'generate', '--allow-credits']);
  const made = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4' } });
  assert.equal(made.isError, false, text(made));
  const t = text(made);
  const batchId = made.structuredContent.batch.batchId;
  assert.match(t, new RegExp(`^Batch ${batchId}: \\w+, \\d+ of \\d+ done, \\d+ failed\\.$`, 'm'));
  assert.match(t, new RegExp(`^Next: batch_wait with batchId: "${batchId}"`, 'm'));
  assert.match(t, /^credits: /m);
  assert.doesNotMatch(t, /--watch|zorv batch/);
});

test('refusals, remedies and next steps name tools and arguments, never flags or command lines', async () => {
  const client = await connect(env, ['--toolsets', 'select,change,generate', '--allow-credits']);
  const cases = [
    { name: 'a shot number', tool: 'shot_get', args: { shotId: '42' }, says: /`select` with `shotRange`: "42", then `shot_get` with `shotId` from the call before/ },
    { name: 'a range', tool: 'shot_set_posture', args: { shotId: '50-55', characterId: 'char_jane', posture: 'seated' }, says: /`batch_create` with `operation`: "shot\.setPosture", `params`: \{"characterId":"char_jane","posture":"seated"\}, `selectionId` from the call before/ },
    { name: 'a missing id', tool: 'shot_get', args: {}, says: /^✗ `shot_get` needs `shotId`, a shot id\./ },
    { name: 'a value not allowed', tool: 'shot_list', args: { timeOfDay: 'noon' }, says: /^✗ `timeOfDay` doesn't take "noon"\./ },
    { name: 'a required argument', tool: 'shot_set_posture', args: { shotId: 'shot_01H8N4', posture: 'seated' }, says: /^✗ `characterId` is required\./ },
    { name: 'a service remedy', tool: 'shot_list', args: { limit: 0 }, says: /`limit` 20 gives 20 rows/ },
    { name: 'a service remedy naming a command', tool: 'shot_get', args: { shotId: 'shot_nothere' }, says: /`select` with `shotRange`/ },
    { name: 'a batch_wait refusal', tool: 'batch_wait', args: { batchId: 'x' }, says: /^✗ `batchId` takes a batch id, not "x"\.\n\n  ZORV ids look like batch_01H8N4/ },
  ];
  for (const c of cases) {
    const r = await client.callTool({ name: c.tool, arguments: c.args });
    assert.equal(r.isError, true, c.name);
    const t = text(r);
    assert.match(t, c.says, c.name);
    const e = r.structuredContent.error;
    for (const said of [t, e.message, e.remedy ?? '', e.fix ?? '']) {
      assert.doesNotMatch(said, /--[a-z]/, `${c.name}: ${said}`);
      assert.doesNotMatch(said, /\bzorv /, `${c.name}: ${said}`);
      assert.doesNotMatch(said, /\bjq\b|\$\(/, `${c.name}: ${said}`);
    }
  }
});

test('warnings and an unreachable service speak the same words', async () => {
  const client = await connect(env);
  const clipped = await client.callTool({ name: 'shot_list', arguments: { shotRange: '55-99' } });
  assert.match(text(clipped), /^warning from ZORV: "`shotRange` runs past the end of the movie/m);
  await knobs({ failNext: { status: 503, code: 'unavailable', count: 1 } });
  const down = await client.callTool({ name: 'shot_list', arguments: {} });
  assert.equal(down.isError, true);
  const gone = await connect({ ...env, ZORV_API_URL: 'http://127.0.0.1:9' });
  const r = await gone.callTool({ name: 'shot_list', arguments: {} });
  for (const t of [text(clipped), text(down), text(r)]) assert.doesNotMatch(t, /--[a-z]|\bzorv /, t);
});

// What a line of the text says, or the test fails showing the text.
function said(t, re) {
  const m = t.match(re);
  assert.ok(m, `${re} not in\n${t}`);
  return m;
}

test('a plan gives its confirmToken in the text, and the call it names runs it', async () => {
  const client = await connect(env, ['--toolsets', 'generate', '--allow-credits']);
  const plan = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4', mode: 'plan' } });
  assert.equal(plan.isError, false, text(plan));
  const [, planId, confirmToken] = said(text(plan), /^Next, once the user agrees: plan_execute with planId: "(plan_\w+)", confirmToken: "(tok_\w+)"\.$/m);
  assert.equal(planId, plan.structuredContent.data.planId);
  const ran = await client.callTool({ name: 'plan_execute', arguments: { planId, confirmToken } });
  assert.equal(ran.isError, false, text(ran));
  said(text(ran), /^Next: batch_wait with batchId: "batch_\w+"/m);
});

test('a change gives its change id; the list says what each did; a revert says what it undid', async () => {
  const client = await connect(env, ['--toolsets', 'select,change']);
  const set = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: 'shot_01H8N6', characterId: 'char_alex', posture: 'seated' } });
  const [, changeId] = said(text(set), /^shot_set_posture on shot_01H8N6 .* changeId: (change_\w+)$/);
  assert.doesNotMatch(text(set), /\n/);

  const listed = await client.callTool({ name: 'change_list', arguments: { actor: 'you' } });
  said(text(listed), new RegExp(`^${changeId}  targetId: shot_01H8N6, .* — "Shot 3: Alex is now seated\\."$`, 'm'));

  const undone = await client.callTool({ name: 'change_revert', arguments: { changeId } });
  assert.equal(undone.isError, false, text(undone));
  const u = text(undone);
  said(u, new RegExp(`^change_revert on ${changeId} — ZORV said: "Undid ${changeId} \\('Shot 3: Alex is now seated\\.'\\): shot_01H8N6 is back as it was before it\\." .*changeId: change_\\w+$`));
  assert.doesNotMatch(u, /^Reverted/m);
  const after = await client.callTool({ name: 'change_list', arguments: { actor: 'you' } });
  said(text(after), new RegExp(`^${changeId}  targetId: shot_01H8N6, reverted: true, `, 'm'));
});

test('every state a batch stops in names its next step, with the batch id', async () => {
  const client = await connect(env, ['--toolsets', 'generate', '--allow-credits']);
  // Capped: the cap pays for 2 of the selection's shots, so it pauses there.
  const capped = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4', budget: { maxCredits: 50 } } });
  const batchId = capped.structuredContent.batch.batchId;
  said(text(capped), new RegExp(`^Next: batch_wait with batchId: "${batchId}"; it pauses where its credit cap runs out`, 'm'));
  const waited = await client.callTool({ name: 'batch_wait', arguments: { batchId, seconds: 30 } });
  const w = text(waited);
  said(w, new RegExp(`^Batch ${batchId}: paused, 2 of \\d+ done, 0 failed\\.$`, 'm'));
  said(w, new RegExp(`^Paused with \\d+ item\\(s\\) still to run\\. .* batch_resume with batchId: "${batchId}" and only: "remaining"; or batch_cancel with batchId: "${batchId}" and reclaimCredits: true`, 'm'));

  const cancelled = await client.callTool({ name: 'batch_cancel', arguments: { batchId } });
  said(text(cancelled), new RegExp(`^Cancelled: it runs no more\\. .*batch_revert with batchId: "${batchId}"`, 'm'));

  const failing = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.setPosture', targetIds: ['shot_01H8N4', 'shot_01H8N5'], params: { characterId: 'char_jane', posture: 'seated', failCount: 1 } } });
  assert.equal(failing.isError, false, text(failing));
  const failed = await client.callTool({ name: 'batch_wait', arguments: { batchId: failing.structuredContent.batch.batchId, seconds: 30 } });
  said(text(failed), new RegExp(`^1 didn't make it\\. To run just those again, once the user agrees to what they cost: batch_retry with batchId: "${failing.structuredContent.batch.batchId}" and only: "failed"\\.$`, 'm'));
});

test('a locked shot says to ask the user before lifting the lock', async () => {
  const client = await connect(env, ['--toolsets', 'change']);
  const r = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: 'shot_01H8NF', characterId: 'char_jane', posture: 'seated' } });
  assert.equal(r.isError, true);
  assert.equal(r.structuredContent.error.kind, 'locked');
  said(text(r), /lock_delete.*\n\n  Ask the user before lifting a lock with lock_delete\.$/s);
  assert.match(r.structuredContent.error.remedy, /Ask the user before lifting a lock/);
});

test('one remedy names everything a tool lacks, and pricing comes with spending', async () => {
  const client = await connect(env, ['--discover', '--toolsets', 'select,change']);
  const r = await client.callTool({ name: 'call_tool', arguments: { name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4' } } });
  assert.equal(r.isError, true);
  said(text(r), /It may spend credits, so it is offered only when zorv-mcp is started with --allow-credits \(or --ask credits\) and with --toolsets generate \(or --tools batch_create\)\./);
  const cases = [
    { args: ['--toolsets', 'generate', '--allow-credits'], estimate: true },
    { args: ['--tools', 'batch_create', '--allow-credits'], estimate: true },
    { args: ['--toolsets', 'generate'], estimate: false },
    { args: ['--toolsets', 'change'], estimate: false },
  ];
  for (const c of cases) {
    const { tools } = await (await connect(env, c.args)).listTools();
    assert.equal(tools.some((t) => t.name === 'estimate'), c.estimate, c.args.join(' '));
  }
});
