// --ask credits,destructive: every call that can spend and every step that can't be undone
// waits for the person's yes, asked through the client's form (elicitation/create), with ZORV's
// own price and the balance. A no, a dismissed form, an answer of the wrong shape, no answer by
// the call's limit, or a client that cannot show forms: nothing is sent, so nothing is spent or
// changed — measured on the sandbox's balance, credit history and change list.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ElicitRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { startSandbox, envFor, connect, allTools, scratch, runMcp, rawSession, MCP, matchTranscript } from './lib.mjs';

const sb = await startSandbox();
const env = envFor(sb);
const ASK = ['--toolsets', 'all', '--ask', 'credits,destructive', '--upload-root', scratch()];

/**
 * A client that shows forms: `answer(params)` stands for the person (a result, or a promise
 * that never settles). Every form it was shown is in `asked`.
 */
async function asking(args, answer, extraEnv = {}) {
  const transport = new StdioClientTransport({ command: MCP, args, env: { ...env, ...extraEnv }, stderr: 'pipe' });
  const client = new Client({ name: 'zorv-mcp-tests', version: '1.0.0' }, { capabilities: { elicitation: {} } });
  const asked = [];
  let err = '';
  const waiting = [];
  transport.stderr?.on('data', (d) => {
    err += d;
    for (const w of waiting.splice(0)) w();
  });
  // Standard error is a pipe of its own: a line logged before an answer may arrive after it.
  const logged = async (re) => {
    while (!re.test(err)) await new Promise((resolve) => waiting.push(resolve));
    return err.split('\n').find((l) => re.test(l));
  };
  client.setRequestHandler(ElicitRequestSchema, (req) => {
    asked.push(req.params);
    return answer(req.params);
  });
  await client.connect(transport);
  after(() => client.close());
  return { client, asked, logged };
}

const yes = () => ({ action: 'accept', content: { approve: true } });
const no = () => ({ action: 'decline' });

// What the sandbox holds that a spend or a change would move, read with a plain client.
const watcher = await connect(env, ['--toolsets', 'all']);
async function state() {
  const read = async (name, args = {}) => {
    const r = await watcher.callTool({ name, arguments: args });
    assert.equal(r.isError, false, `${name}: ${r.content[0]?.text}`);
    return r.structuredContent.data;
  };
  return {
    balance: (await read('credits_balance')).balance,
    history: await read('credits_history'),
    changes: await read('change_list'),
  };
}
async function shots(n) {
  const r = await watcher.callTool({ name: 'select', arguments: { shotRange: `1-${n}` } });
  return r.structuredContent.data.ids;
}

test('a yes runs the spend at the price shown; the form says what runs on what', async () => {
  const ids = await shots(3);
  const { client, asked } = await asking(ASK, yes);
  const before = await state();
  const args = { operation: 'shot.render', targetIds: ids, params: { quality: 'draft' } };
  const est = await watcher.callTool({ name: 'estimate', arguments: { operation: 'shot.render', targetIds: ids, params: { quality: 'draft' } } });
  const price = est.structuredContent.data.estimate;
  assert.ok(price > 0);

  const r = await client.callTool({ name: 'batch_create', arguments: args });
  assert.equal(r.isError, false, r.content[0].text);
  assert.equal(asked.length, 1);
  const form = asked[0];
  // A batch may apply any edit, so under --ask destructive it is asked about as one that overwrites.
  assert.match(form.message, /^An agent wants to spend credits( on a step that removes or overwrites work)?\./);
  assert.match(form.message, /Tool: batch_create — /);
  assert.ok(form.message.includes(`On 3 targets: ${ids.join(', ')}`), form.message);
  assert.match(form.message, /With: \{"operation":"shot\.render","params":\{"quality":"draft"\}\}/);
  assert.ok(form.message.includes(`Price: ~${price} credits (ZORV's estimate)`), form.message);
  assert.ok(form.message.includes(`Your balance: ${before.balance.toLocaleString('en-US')} credits`), form.message);
  // One yes-or-no field, nothing that could hold a secret.
  assert.deepEqual(Object.keys(form.requestedSchema.properties), ['approve']);
  assert.equal(form.requestedSchema.properties.approve.type, 'boolean');
  assert.deepEqual(form.requestedSchema.required, ['approve']);
  assert.doesNotMatch(JSON.stringify(form), /key|password|token|secret/i);

  const afterYes = await state();
  assert.equal(afterYes.balance, before.balance - price);

  // Planning a batch spends nothing, so nobody is asked.
  const planned = await client.callTool({ name: 'batch_create', arguments: { ...args, mode: 'plan' } });
  assert.equal(planned.isError, false, planned.content[0].text);
  assert.equal(asked.length, 1);
  // Free tools are never asked about.
  const free = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: ids[0], characterId: 'char_jane', posture: 'seated' } });
  assert.equal(free.isError, false, free.content[0].text);
  assert.equal(asked.length, 1);
});

test('a yes holds the batch to the price shown, below a larger budget the model gave', async () => {
  const ids = await shots(2);
  const { client, asked, logged } = await asking(ASK, yes, { ZORV_LOG_LEVEL: 'debug' });
  const est = await watcher.callTool({ name: 'estimate', arguments: { operation: 'shot.render', targetIds: ids } });
  const price = est.structuredContent.data.estimate;
  const r = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', targetIds: ids, budget: { maxCredits: price * 10 } } });
  assert.equal(r.isError, false, r.content[0].text);
  assert.equal(asked.length, 1);
  const sent = await logged(/POST \S+\/v1\/batches /);
  assert.match(sent, new RegExp(`"budget":\\{"maxCredits":${price}[,}]`));
});

test('no, a dismissed form, an answer of the wrong shape or none in time: nothing is sent', async () => {
  const ids = await shots(2);
  const cases = [
    { name: 'declined', answer: no, kind: 'declined', text: /The person said no: batch_create did not run and nothing was spent\./ },
    { name: 'a no in the form', answer: () => ({ action: 'accept', content: { approve: false } }), kind: 'declined', text: /The person said no/ },
    { name: 'dismissed', answer: () => ({ action: 'cancel' }), kind: 'declined', text: /dismissed the approval form/ },
    { name: 'a text for a yes', answer: () => ({ action: 'accept', content: { approve: 'yes' } }), kind: 'no_approval', text: /was not a yes/ },
    { name: 'accept without content', answer: () => ({ action: 'accept' }), kind: 'no_approval', text: /was not a yes/ },
    { name: 'an error from the client', answer: () => { throw new Error('the form broke'); }, kind: 'no_approval', text: /could not ask the person/ },
    { name: 'no answer by the call\'s limit', answer: () => new Promise(() => {}), kind: 'no_approval', text: /No answer came from the person in time/, env: { ZORV_TEST_CALL_LIMIT_MS: '1500' } },
  ];
  for (const c of cases) {
    const before = await state();
    const { client, asked } = await asking(ASK, c.answer, c.env);
    const r = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', targetIds: ids } });
    assert.equal(asked.length, 1, c.name);
    assert.equal(r.isError, true, c.name);
    assert.equal(r.structuredContent.error.kind, c.kind, c.name);
    assert.match(r.content[0].text, c.text, c.name);
    if (c.kind === 'declined') assert.match(r.content[0].text, /don't call it again unless they ask for it/, c.name);
    assert.deepEqual(await state(), before, c.name);
  }
});

test('raw lines: an old client\'s reject is a no; answers to nothing, twice or of the wrong shape do no harm', async () => {
  const ids = await shots(1);
  const s = rawSession(env, ASK);
  s.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: { elicitation: {} }, clientInfo: { name: 't', version: '1' } } });
  assert.equal((await s.next()).id, 1);
  s.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
  const before = await state();
  const del = (id) => s.send({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'shot_delete', arguments: { shotId: ids[0] } } });

  del(2);
  const q = await s.next();
  assert.equal(q.method, 'elicitation/create');
  assert.match(q.id, /^zorv-\d+$/);
  const yesLine = { action: 'accept', content: { approve: true } };
  // A yes to a question never asked, or under the id of the client's own request, answers nothing.
  s.send({ jsonrpc: '2.0', id: 'zorv-999999', result: yesLine });
  s.send({ jsonrpc: '2.0', id: 2, result: yesLine });
  s.send({ jsonrpc: '2.0', id: q.id, result: { action: 'reject' } });
  // The yes after the no comes too late.
  s.send({ jsonrpc: '2.0', id: q.id, result: yesLine });
  const r = await s.next();
  assert.equal(r.id, 2);
  assert.equal(r.result.structuredContent.error.kind, 'declined');

  // A result that is no object, and an error, are no yes.
  for (const [id, answer] of [[3, { result: 'accept' }], [4, { error: { code: -32603, message: 'no' } }]]) {
    del(id);
    const again = await s.next();
    assert.equal(again.method, 'elicitation/create');
    s.send({ jsonrpc: '2.0', id: again.id, ...answer });
    const refused = await s.next();
    assert.equal(refused.id, id);
    assert.equal(refused.result.structuredContent.error.kind, 'no_approval');
  }
  // Nothing else was sent in between: the next line answers the next request.
  s.send({ jsonrpc: '2.0', id: 5, method: 'ping' });
  assert.deepEqual(await s.next(), { jsonrpc: '2.0', id: 5, result: {} });
  assert.equal(await s.close(), 0);
  assert.deepEqual(await state(), before);
});

test('a destructive step waits for the yes too', async () => {
  const [keep, gone] = await shots(2);
  const answers = [no(), yes()];
  const { client, asked } = await asking(ASK, () => answers.shift());
  const before = await state();
  const declined = await client.callTool({ name: 'shot_delete', arguments: { shotId: keep } });
  assert.equal(declined.structuredContent.error.kind, 'declined');
  assert.match(declined.content[0].text, /shot_delete did not run and nothing was changed/);
  assert.deepEqual(await state(), before);
  assert.equal((await watcher.callTool({ name: 'shot_get', arguments: { shotId: keep } })).isError, false);

  const deleted = await client.callTool({ name: 'shot_delete', arguments: { shotId: gone } });
  assert.equal(deleted.isError, false, deleted.content[0].text);
  assert.equal(asked.length, 2);
  assert.match(asked[1].message, /^An agent wants to take a step that removes or overwrites work\./);
  assert.ok(asked[1].message.includes(`Tool: shot_delete`) && asked[1].message.includes(`On 1 target: ${gone}`), asked[1].message);
  assert.doesNotMatch(asked[1].message, /Price/);
  assert.equal((await watcher.callTool({ name: 'shot_get', arguments: { shotId: gone } })).isError, true);
});

test('every tool that can spend and every destructive tool asks first; a no leaves everything as it was', async () => {
  const { client, asked } = await asking(ASK, no);
  const ids = await shots(1);
  const tools = (await allTools(client)).filter((t) => t._meta?.['zorv/credits'] || t.annotations.destructiveHint);
  assert.ok(tools.length >= 30, `${tools.length} tools`);
  const before = await state();
  for (const t of tools) {
    const example = t.description.match(/Example arguments: (\{.*\})$/m);
    const args = example ? JSON.parse(example[1]) : {};
    // The estimate looks the targets up: the batch is priced on shots that exist.
    if (t.name === 'batch_create') args.targetIds = ids;
    if (t.name === 'batch_create' && args.mode === 'plan') delete args.mode;
    const n = asked.length;
    const r = await client.callTool({ name: t.name, arguments: args });
    assert.equal(asked.length, n + 1, `${t.name} was not asked about: ${r.content[0]?.text}`);
    assert.ok(asked[n].message.includes(`Tool: ${t.name} — `), asked[n].message);
    if (t._meta?.['zorv/credits']) assert.match(asked[n].message, /\nPrice: [^\n]+\nYour balance: [\d,]+ credits\n/);
    assert.equal(r.isError, true, t.name);
    assert.equal(r.structuredContent.error.kind, 'declined', t.name);
  }
  assert.deepEqual(await state(), before);
});

test('2026-07-28: every tool that can spend and every destructive tool asks for input first; a no changes nothing', async () => {
  const ids = await shots(1);
  const tools = (await allTools(await connect(env, ASK))).filter((t) => t._meta?.['zorv/credits'] || t.annotations.destructiveHint);
  assert.ok(tools.length >= 30, `${tools.length} tools`);
  const s = rawSession(env, ASK);
  const meta = { _meta: { 'io.modelcontextprotocol/protocolVersion': '2026-07-28', 'io.modelcontextprotocol/clientCapabilities': { elicitation: {} } } };
  const before = await state();
  let id = 0;
  for (const t of tools) {
    const example = t.description.match(/Example arguments: (\{.*\})$/m);
    const args = example ? JSON.parse(example[1]) : {};
    if (t.name === 'batch_create') args.targetIds = ids;
    if (t.name === 'batch_create' && args.mode === 'plan') delete args.mode;
    s.send({ jsonrpc: '2.0', id: ++id, method: 'tools/call', params: { name: t.name, arguments: args, ...meta } });
    const first = (await s.next()).result;
    assert.equal(first.resultType, 'input_required', `${t.name}: ${JSON.stringify(first).slice(0, 300)}`);
    const [key] = Object.keys(first.inputRequests);
    assert.ok(first.inputRequests[key].params.message.includes(`Tool: ${t.name} — `), t.name);
    s.send({ jsonrpc: '2.0', id: ++id, method: 'tools/call', params: { name: t.name, arguments: args, inputResponses: { [key]: { action: 'decline' } }, ...meta } });
    const second = (await s.next()).result;
    assert.equal(second.resultType, 'complete', t.name);
    assert.equal(second.structuredContent.error.kind, 'declined', t.name);
  }
  assert.equal(await s.close(), 0);
  assert.deepEqual(await state(), before);
});

test('a client that cannot show forms is refused with how to start zorv-mcp, and nothing runs', async () => {
  const client = await connect(env, ASK);
  const ids = await shots(1);
  const before = await state();
  const spend = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', targetIds: ids } });
  assert.equal(spend.structuredContent.error.kind, 'approval_unavailable');
  assert.match(spend.content[0].text, /this client can't show zorv-mcp's approval form/);
  assert.match(spend.content[0].text, /--allow-credits/);
  const del = await client.callTool({ name: 'shot_delete', arguments: { shotId: ids[0] } });
  assert.equal(del.structuredContent.error.kind, 'approval_unavailable');
  assert.match(del.content[0].text, /without --ask destructive/);
  assert.deepEqual(await state(), before);
});

test('--ask on the command line and in zorv-mcp config', () => {
  const cfg = runMcp(['config', '--ask', 'credits,destructive', '--max-credits', '50'], env);
  assert.equal(cfg.status, 0, cfg.stderr);
  assert.match(cfg.stdout, /"--ask",\s*"credits,destructive"/);
  assert.doesNotMatch(cfg.stdout, /--allow-credits/);
  const cases = [
    { args: ['--ask', 'everything'], err: /--ask doesn't know "everything"\./ },
    { args: ['--ask', 'credit'], err: /credits/ },
    { args: ['--ask', ','], err: /--ask needs what to ask about\./ },
  ];
  for (const c of cases) {
    const r = runMcp(c.args, env);
    assert.equal(r.status, 2, `${c.args}: ${r.stderr}`);
    assert.match(r.stderr, c.err);
    assert.equal(r.stdout, '');
  }
});

// The stateless revision, by a transcript recorded from a fresh sandbox: the call ends asking
// for input, and the repeated call runs only with the answer to exactly what it asks now.
// Request lines name earlier answers: "$shot:N" the N-th id of the first answer, "$key:ID" the
// key asked by the answer to request ID. Keys are MACs under a per-process secret, so the
// recorded answers hold them as "approve-<key>". Re-record with
// ZORV_MCP_REGEN=1 tests/mcp/run.sh BUILD_DIR ask.test.mjs and review the diff.
test('the 2026-07-28 approval transcript replays answer for answer', async () => {
  const FILE = new URL('./transcripts/ask-2026-07-28.jsonl', import.meta.url);
  const meta = (caps = { elicitation: {} }) => ({
    _meta: {
      'io.modelcontextprotocol/protocolVersion': '2026-07-28',
      'io.modelcontextprotocol/clientCapabilities': caps,
      'io.modelcontextprotocol/clientInfo': { name: 'zorv-mcp-tests', version: '1.0.0' },
    },
  });
  const call = (id, name, args, extra = {}, caps) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args, ...extra, ...meta(caps) } });
  const render = { operation: 'shot.render', targetIds: ['$shot:2'], params: { quality: 'draft' } };
  const requests = [
    call(1, 'select', { shotRange: '1-3' }, {}, {}),
    call(2, 'shot_delete', { shotId: '$shot:0' }),
    call(3, 'shot_delete', { shotId: '$shot:0' }, { inputResponses: { '$key:2': { action: 'decline' } } }),
    // An approval given for another shot answers nothing here: asked again, not run.
    call(4, 'shot_delete', { shotId: '$shot:1' }, { inputResponses: { '$key:2': { action: 'accept', content: { approve: true } } } }),
    call(5, 'shot_delete', { shotId: '$shot:1' }, { inputResponses: { '$key:4': { action: 'accept', content: { approve: true } } } }),
    call(6, 'batch_create', render, {}, {}),
    call(7, 'batch_create', render),
    // The yes was for a draft render; a high one is another price.
    call(8, 'batch_create', { ...render, params: { quality: 'high' } }, { inputResponses: { '$key:7': { action: 'accept', content: { approve: true } } } }),
    call(9, 'batch_create', render, { inputResponses: { '$key:7': { action: 'cancel' } } }),
    call(10, 'credits_balance', {}, {}, {}),
    call(11, 'shot_get', { shotId: '$shot:0' }, {}, {}),
    call(12, 'shot_get', { shotId: '$shot:1' }, {}, {}),
  ];
  const fresh = await startSandbox();
  const s = rawSession(envFor(fresh), ['--toolsets', 'all', '--ask', 'credits,destructive']);
  const answers = {};
  const fill = (v) => {
    if (typeof v === 'string') {
      const shot = v.match(/^\$shot:(\d)$/);
      if (shot) return answers[1].result.structuredContent.data.ids[Number(shot[1])];
      return v;
    }
    if (Array.isArray(v)) return v.map(fill);
    if (v && typeof v === 'object') {
      const out = {};
      for (const [k, x] of Object.entries(v)) {
        const key = k.match(/^\$key:(\d+)$/);
        out[key ? Object.keys(answers[key[1]].result.inputRequests)[0] : k] = fill(x);
      }
      return out;
    }
    return v;
  };
  const shown = [];
  for (const r of requests) {
    s.send(fill(r));
    const a = await s.next();
    answers[r.id] = a;
    shown.push(JSON.parse(JSON.stringify(a).replace(/approve-[0-9a-f]{64}/g, 'approve-<key>')));
  }
  assert.equal(await s.close(), 0);
  matchTranscript(FILE, requests, shown);
  // What the flow promises, whatever was recorded.
  const keyOf = (id) => Object.keys(answers[id].result.inputRequests ?? {});
  for (const id of [2, 4, 7, 8]) {
    assert.equal(answers[id].result.resultType, 'input_required', `#${id}`);
    assert.equal(keyOf(id).length, 1, `#${id}`);
    assert.equal(answers[id].result.inputRequests[keyOf(id)[0]].method, 'elicitation/create');
  }
  assert.notEqual(keyOf(4)[0], keyOf(2)[0]);
  assert.notEqual(keyOf(8)[0], keyOf(7)[0]);
  assert.equal(answers[3].result.structuredContent.error.kind, 'declined');
  assert.equal(answers[5].result.resultType, 'complete');
  assert.equal(answers[5].result.isError, false);
  assert.equal(answers[6].result.structuredContent.error.kind, 'approval_unavailable');
  assert.equal(answers[9].result.structuredContent.error.kind, 'declined');
  assert.equal(answers[11].result.isError, false);
  assert.equal(answers[12].result.isError, true);
  const message = answers[7].result.inputRequests[keyOf(7)[0]].params.message;
  assert.match(message, /Price: ~\d+ credits \(ZORV's estimate\)\nYour balance: [\d,]+ credits/);
  assert.ok(message.includes(`Your balance: ${answers[10].result.structuredContent.data.balance.toLocaleString('en-US')} credits`), message);
});
