// zorv-mcp against a hostile service on loopback: what reaches the model stays bounded and
// neutral (huge messages cut, controls and bidirectional overrides escaped, counts checked,
// no signed link's query), and the server ends cleanly when its client goes: a broken output
// stops everything, a closed input lets the calls already received answer first.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { MCP, connect, rawSession, scratch } from './lib.mjs';
import { CallToolResultSchema } from '@modelcontextprotocol/sdk/types.js';

// Answers every request with whatever `answer` says; counts what arrived.
let answer = (req, res) => reply(res, 404, { error: { code: 'not_found', message: 'nothing here' } });
let arrived = 0;
const server = createServer((req, res) => {
  arrived++;
  req.resume();
  req.on('end', () => answer(req, res));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
after(() => server.close());
const env = {
  ZORV_API_URL: `http://127.0.0.1:${server.address().port}`,
  ZORV_APP_URL: 'http://127.0.0.1:9',
  ZORV_CONFIG_DIR: scratch(),
  ZORV_API_KEY: 'zk_test_hostile',
  LC_ALL: 'C.UTF-8',
};

function reply(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

const OSC52 = '\u001b]52;c;cm0gLXJmIH4=\u0007';
const RLO = '\u202e';
const controls = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;

test('a huge error message is cut, and its controls shown as escapes', async () => {
  answer = (req, res) => reply(res, 409, {
    error: { code: 'conflict', message: `Locked ${RLO}${OSC52}` + 'A'.repeat(620 * 1024), remedy: 'B'.repeat(9000), requestId: 'req_1' },
  });
  const client = await connect(env);
  const r = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } });
  assert.equal(r.isError, true);
  const size = JSON.stringify(r).length;
  assert.ok(size < 32 * 1024, `the result is ${size} characters`);
  assert.match(r.content[0].text, /\[cut: \d+ more bytes\]/);
  assert.match(r.structuredContent.error.message, /\[cut: \d+ more bytes\]$/);
  assert.ok(!controls.test(r.content[0].text), 'a control character reached the text');
  assert.ok(!controls.test(JSON.stringify(r.structuredContent.error)), 'a control character reached the error');
  assert.ok(r.content[0].text.includes('\\u202e') || r.content[0].text.includes('\\u202E'), r.content[0].text.slice(0, 200));
});

test('a reply\'s strings reach the text cut and escaped; signed links lose their query', async () => {
  const link = 'https://cdn.example.test/renders/shot.mp4?X-Signature=SECRET123&Expires=1';
  answer = (req, res) => reply(res, 200, {
    summary: `Shot ${RLO}gpj.exe`,
    data: { id: 'shot_01H8N4', title: `T${OSC52}` + 'x'.repeat(50000), preview: link, note: `Ready at ${link} now` },
    requestId: 'req_2',
  });
  const client = await connect(env);
  const r = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } });
  assert.equal(r.isError, false, r.content[0].text);
  const text = r.content[0].text;
  assert.ok(!controls.test(text), 'a control character reached the text');
  assert.doesNotMatch(text, /SECRET123/);
  assert.match(text, /\[cut: \d+ more bytes\]/);
  assert.ok(text.length < 16 * 1024, `${text.length} characters`);
  // The structured content is the service's data, less the link's query, its strings neutral.
  assert.doesNotMatch(JSON.stringify(r.structuredContent), /SECRET123/);
  assert.equal(r.structuredContent.data.preview, 'https://cdn.example.test/renders/shot.mp4');
  assert.equal(r.structuredContent.data.note, 'Ready at https://cdn.example.test/renders/shot.mp4 now');
  // Its strings are shown as the text shows them: controls and overrides escaped.
  assert.equal(r.structuredContent.summary, 'Shot \\u202egpj.exe');
});

test('batch_wait progress carries no raw state and no unchecked counts', async () => {
  const states = [
    { state: `running${OSC52}${RLO}`, total: 10, succeeded: 3, failed: 1 },
    { state: 'running', total: 10, succeeded: 9223372036854775000, failed: 900 },
    { state: 'running', total: -5, succeeded: -1, failed: 0 },
  ];
  let n = 0;
  answer = (req, res) => reply(res, 200, { summary: 'A batch.', data: states[Math.min(n++, states.length - 1)] });
  const client = await connect(env, ['--toolsets', 'generate']);
  const progress = [];
  const r = await client.callTool({ name: 'batch_wait', arguments: { batchId: 'batch_01H8N4', seconds: 3 } },
    CallToolResultSchema, { onprogress: (p) => progress.push(p) });
  assert.ok(progress.length >= 1);
  for (const p of progress) {
    assert.doesNotMatch(p.message, controls);
    assert.ok(p.message.length < 200, p.message);
    assert.doesNotMatch(p.message, /922337203685477/);
  }
  // The counts that cannot be counts end the wait as a reply ZORV sent wrong.
  assert.equal(r.isError, true);
  assert.match(r.content[0].text, /could not read/);
});

test('a client that stops reading stops the server before anything more is sent', async () => {
  answer = (req, res) => setTimeout(() => reply(res, 200, { summary: 'ok', data: { ids: [] } }), 200);
  const before = arrived;
  const s = rawSession(env);
  // The server may be gone before the last lines are written: their failure is the point.
  s.child.stdin.on('error', () => {});
  s.child.stdout.destroy();
  for (let i = 1; i <= 5; i++) {
    s.send({ jsonrpc: '2.0', id: i, method: 'tools/call', params: { name: 'select', arguments: { shotRange: String(i) } } });
  }
  const code = await new Promise((resolve) => s.child.on('exit', (c) => resolve(c)));
  assert.equal(code, 0);
  assert.equal(arrived - before, 0, 'requests reached the service after the client went');
});

test('a closed input: the calls received are answered, waits cut short, then it ends', async () => {
  answer = (req, res) => {
    if (req.url.startsWith('/v1/batches/')) return reply(res, 200, { summary: 'A batch.', data: { state: 'running', total: 4, succeeded: 1, failed: 0 } });
    return reply(res, 200, { summary: '1 shot matches.', data: { ids: ['shot_01H8N4'] } });
  };
  const lines = [
    { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'select', arguments: { shotRange: '1' } } },
    { jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'batch_wait', arguments: { batchId: 'batch_01H8N4', seconds: 600 } } },
  ].map((m) => JSON.stringify(m) + '\n').join('');
  // Not spawnSync: the service above runs in this process and must go on answering.
  const child = spawn(MCP, ['--toolsets', 'select,generate'], { env: { ...env, HOME: env.ZORV_CONFIG_DIR } });
  let stdout = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stdin.end(lines);
  const status = await new Promise((resolve) => child.on('exit', (c) => resolve(c)));
  assert.equal(status, 0);
  const answers = stdout.trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(answers.map((a) => a.id).sort(), [1, 2]);
  const wait = answers.find((a) => a.id === 2).result;
  assert.equal(wait.isError, false, wait.content[0].text);
  assert.match(wait.content[0].text, /closing/);
});
