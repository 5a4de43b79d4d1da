// The 2026-07-28 flow, no handshake: each request carries its revision and capabilities in
// _meta, every result says resultType, the list carries cache hints. The transcript holds the
// request lines and the answers recorded from a fresh sandbox; the test replays the requests
// and wants the same answers line for line. Re-record with
// ZORV_MCP_REGEN=1 tests/mcp/run.sh BUILD_DIR transcript.test.mjs and review the diff.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSandbox, envFor, rawSession, MODERN, matchTranscript } from './lib.mjs';

const FILE = new URL('./transcripts/2026-07-28.jsonl', import.meta.url);
const m = (extra = {}) => ({ _meta: { ...MODERN, ...extra } });

const requests = [
  { jsonrpc: '2.0', id: 1, method: 'server/discover', params: m() },
  { jsonrpc: '2.0', id: 2, method: 'tools/list', params: m() },
  { jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'select', arguments: { shotRange: '1-2' }, ...m() } },
  { jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'scene_get', arguments: { sceneId: 'act 2' }, ...m() } },
  { jsonrpc: '2.0', id: 5, method: 'tools/list', params: m({ 'io.modelcontextprotocol/protocolVersion': '2099-01-01' }) },
  { jsonrpc: '2.0', id: 6, method: 'tools/list', params: { _meta: { 'io.modelcontextprotocol/protocolVersion': '2026-07-28' } } },
  { jsonrpc: '2.0', id: 7, method: 'ping', params: m() },
  { jsonrpc: '2.0', id: 8, method: 'initialize', params: { protocolVersion: '2026-07-28', capabilities: {}, clientInfo: { name: 't', version: '1' }, ...m() } },
];

test('the 2026-07-28 transcript replays answer for answer', async () => {
  const sb = await startSandbox();
  const s = rawSession(envFor(sb));
  const answers = [];
  for (const r of requests) {
    s.send(r);
    answers.push(await s.next());
  }
  assert.equal(await s.close(), 0);
  matchTranscript(FILE, requests, answers);
  // What the revision asks of every answer, whatever was recorded.
  for (const a of answers.slice(0, 4)) assert.equal(a.result.resultType, 'complete');
  assert.equal(answers[1].result.cacheScope, 'public');
  assert.ok(answers[1].result.ttlMs > 0);
  assert.equal(answers[4].error.code, -32022);
  assert.deepEqual(answers[4].error.data.requested, '2099-01-01');
  assert.equal(answers[5].error.code, -32602);
  assert.equal(answers[6].error.code, -32601);
});
