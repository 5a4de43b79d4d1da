// The wire: the handshake of each revision spoken, ping, malformed lines and unknown methods
// answered with the right JSON-RPC error, an over-long line refused without ending the server,
// and the end of input ending the process at once with 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSandbox, envFor, rawSession } from './lib.mjs';

const sb = await startSandbox();
const env = envFor(sb);

test('initialize answers each revision spoken, and the newest for one it does not know', async () => {
  const cases = [
    { asked: '2025-06-18', answered: '2025-06-18' },
    { asked: '2025-11-25', answered: '2025-11-25' },
    { asked: '2024-01-01', answered: '2025-11-25' },
  ];
  for (const c of cases) {
    const s = rawSession(env);
    s.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: c.asked, capabilities: {}, clientInfo: { name: 't', version: '1' } } });
    const r = (await s.next()).result;
    assert.equal(r.protocolVersion, c.answered, c.asked);
    // The default tools read shots and scenes, so those are offered as resources too.
    assert.deepEqual(r.capabilities, { tools: { listChanged: false }, resources: { listChanged: false, subscribe: false }, completions: {} });
    assert.equal(r.serverInfo.name, 'zorv-mcp');
    assert.match(r.serverInfo.version, /^\d+\.\d+\.\d+$/);
    assert.ok(r.instructions.length > 0 && r.instructions.length < 600);
    s.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    s.send({ jsonrpc: '2.0', id: 'p', method: 'ping' });
    assert.deepEqual(await s.next(), { jsonrpc: '2.0', id: 'p', result: {} });
    assert.equal(await s.close(), 0);
  }
});

test('malformed messages get the JSON-RPC error, and the server keeps serving', async () => {
  const s = rawSession(env);
  const cases = [
    { line: '{"jsonrpc":"2.0","id":1,', code: -32700, id: null },
    { line: 'not json at all', code: -32700, id: null },
    { line: '[{"jsonrpc":"2.0","id":1,"method":"ping"}]', code: -32600, id: null },
    { line: '"just a string"', code: -32600, id: null },
    { line: '{"jsonrpc":"1.0","id":2,"method":"ping"}', code: -32600, id: 2 },
    { line: '{"jsonrpc":"2.0","id":3}', code: -32600, id: 3 },
    { line: '{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', code: -32600, id: null },
    { line: '{"jsonrpc":"2.0","id":4,"method":"prompts/list"}', code: -32601, id: 4 },
    { line: '{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"no_such_tool"}}', code: -32602, id: 5 },
    { line: '{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"arguments":{}}}', code: -32602, id: 6 },
    { line: '{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"select","arguments":[1]}}', code: -32602, id: 7 },
    { line: '{"jsonrpc":"2.0","id":8,"method":"tools/list","params":{"cursor":"page-99"}}', code: -32602, id: 8 },
    { line: '{"jsonrpc":"2.0","id":9,"method":"tools/list","params":{"cursor":"bogus"}}', code: -32602, id: 9 },
    { line: '{"jsonrpc":"2.0","id":10,"method":"ping","params":[1]}', code: -32602, id: 10 },
    // A tool the session does not list cannot be called either.
    { line: '{"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"shot_delete","arguments":{}}}', code: -32602, id: 11 },
  ];
  for (const c of cases) {
    s.send(c.line);
    const m = await s.next();
    assert.equal(m.error?.code, c.code, c.line);
    assert.equal(m.id, c.id, c.line);
  }
  // Notifications and the client's own replies get no answer.
  s.send({ jsonrpc: '2.0', method: 'notifications/roots/list_changed' });
  s.send({ jsonrpc: '2.0', id: 99, result: {} });
  // Over 4 MiB without a line break: refused, and the next line is served.
  s.send('{"jsonrpc":"2.0","id":12,"method":"ping","params":{"pad":"' + 'x'.repeat(5 << 20) + '"}}');
  assert.equal((await s.next(15000)).error.code, -32600);
  s.send({ jsonrpc: '2.0', id: 13, method: 'ping' });
  assert.deepEqual(await s.next(), { jsonrpc: '2.0', id: 13, result: {} });
  assert.equal(await s.close(), 0);
});

test('the end of input answers a call in flight, stopped after a grace, then ends with 0', async () => {
  await fetch(`${sb.api}/sandbox/knobs`, { method: 'POST', headers: { 'x-api-key': sb.key }, body: JSON.stringify({ latencyMs: 30000 }) });
  try {
    const s = rawSession(env);
    s.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'shot_list', arguments: {} } });
    await new Promise((r) => setTimeout(r, 300));
    const code = await s.close();
    assert.equal(code, 0);
    // Long before the call could have ended on its own, it was stopped and said so.
    const [answer] = await s.drain(0);
    assert.equal(answer.id, 1);
    assert.equal(answer.result.isError, true);
    assert.equal(answer.result.structuredContent.error.kind, 'cancelled');
  } finally {
    await fetch(`${sb.api}/sandbox/knobs`, { method: 'POST', headers: { 'x-api-key': sb.key }, body: JSON.stringify({ latencyMs: 0 }) });
  }
});

test('a call cancelled by notice gets no answer at all', async () => {
  await fetch(`${sb.api}/sandbox/knobs`, { method: 'POST', headers: { 'x-api-key': sb.key }, body: JSON.stringify({ latencyMs: 1500 }) });
  try {
    const s = rawSession(env);
    s.send({ jsonrpc: '2.0', id: 'slow', method: 'tools/call', params: { name: 'shot_list', arguments: {} } });
    await new Promise((r) => setTimeout(r, 200));
    s.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'slow', reason: 'test' } });
    s.send({ jsonrpc: '2.0', id: 'p', method: 'ping' });
    assert.deepEqual(await s.next(), { jsonrpc: '2.0', id: 'p', result: {} });
    assert.deepEqual(await s.drain(2500), []);
    assert.equal(await s.close(), 0);
  } finally {
    await fetch(`${sb.api}/sandbox/knobs`, { method: 'POST', headers: { 'x-api-key': sb.key }, body: JSON.stringify({ latencyMs: 0 }) });
  }
});
