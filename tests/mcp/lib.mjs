// Shared by the zorv-mcp tests: a zorv-sandbox on free loopback ports, a scratch settings
// folder, and zorv-mcp driven over stdio by the protocol's own TypeScript client. Everything a
// test starts is stopped by the process it started, at the end of the test file.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const MCP = process.env.ZORV_MCP_BIN;
export const SANDBOX = process.env.ZORV_SANDBOX_BIN;
export const ZORV = process.env.ZORV_BIN;
if (!MCP || !SANDBOX || !ZORV) throw new Error('set ZORV_MCP_BIN, ZORV_SANDBOX_BIN and ZORV_BIN');

// The tests' own requests to the sandbox close their connections: an idle one kept alive would
// hold the test file's process open until the sandbox drops it, a minute later.
const keptAliveFetch = globalThis.fetch;
globalThis.fetch = (url, init = {}) =>
  keptAliveFetch(url, { ...init, headers: { connection: 'close', ...(init.headers ?? {}) } });

const children = [];
const scratches = [];
after(() => {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGTERM');
  for (const d of scratches) rmSync(d, { recursive: true, force: true });
});

/** A fresh folder, removed when the test file ends. */
export function scratch() {
  const d = mkdtempSync(join(tmpdir(), 'zorv-mcp-test.'));
  scratches.push(d);
  return d;
}

/** Starts zorv-sandbox with the given flags; resolves to { api, app, key, stop }. */
export function startSandbox(flags = []) {
  const child = spawn(SANDBOX, ['--api-port', '0', '--app-port', '0', '--quiet', ...flags], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`zorv-sandbox did not start: ${out}`)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const get = (k) => out.match(new RegExp(`^${k} (\\S+)$`, 'm'))?.[1];
      if (get('api-key')) {
        clearTimeout(timer);
        resolve({ api: get('api'), app: get('app'), key: get('api-key'), stop: () => child.kill() });
      }
    });
    child.on('exit', () => reject(new Error(`zorv-sandbox ended: ${out}`)));
  });
}

/**
 * The environment zorv-mcp runs in: the sandbox, a scratch settings folder, a scratch home
 * folder (where downloads go by default), the key if given.
 */
export function envFor(sb, { key = sb.key, configDir = scratch(), home = scratch() } = {}) {
  const env = { ZORV_API_URL: sb.api, ZORV_APP_URL: sb.app, ZORV_CONFIG_DIR: configDir, HOME: home, LC_ALL: 'C.UTF-8' };
  if (key) env.ZORV_API_KEY = key;
  return env;
}

/** A connected SDK client on a new zorv-mcp with the given flags. */
export async function connect(env, args = [], { cwd } = {}) {
  const transport = new StdioClientTransport({ command: MCP, args, env, cwd, stderr: 'pipe' });
  const client = new Client({ name: 'zorv-mcp-tests', version: '1.0.0' });
  await client.connect(transport);
  after(() => client.close());
  return client;
}

/** Every tool the server lists, following the pages. */
export async function allTools(client) {
  const tools = [];
  let cursor;
  do {
    const page = await client.listTools(cursor ? { cursor } : {});
    tools.push(...page.tools);
    cursor = page.nextCursor;
  } while (cursor);
  return tools;
}

/** Runs zorv with the environment and standard input given; returns { status, stdout, stderr }. */
export function runZorv(args, env, input = '') {
  return spawnSync(ZORV, args, { env: { ...env, HOME: env.ZORV_CONFIG_DIR }, input, encoding: 'utf8' });
}

/** Runs zorv-mcp to its end with the given standard input. */
export function runMcp(args, env, input = '', opts = {}) {
  return spawnSync(MCP, args, { env: { ...env, HOME: env.ZORV_CONFIG_DIR }, input, encoding: 'utf8', timeout: 20000, ...opts });
}

/** A raw line-level session with zorv-mcp, for what the SDK client will not send. */
export function rawSession(env, args = []) {
  const child = spawn(MCP, args, { env: { ...env, HOME: env.ZORV_CONFIG_DIR }, stdio: ['pipe', 'pipe', 'pipe'] });
  children.push(child);
  let buf = '';
  const lines = [];
  const waiters = [];
  child.stdout.on('data', (d) => {
    buf += d;
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      lines.push(JSON.parse(buf.slice(0, nl)));
      buf = buf.slice(nl + 1);
      while (waiters.length && lines.length) waiters.shift()(lines.shift());
    }
  });
  return {
    child,
    send: (m) => child.stdin.write((typeof m === 'string' ? m : JSON.stringify(m)) + '\n'),
    next: (ms = 10000) => new Promise((resolve, reject) => {
      if (lines.length) return resolve(lines.shift());
      const t = setTimeout(() => reject(new Error('no answer from zorv-mcp')), ms);
      waiters.push((m) => { clearTimeout(t); resolve(m); });
    }),
    /** Lines received within `ms`, for checking that nothing more came. */
    drain: (ms) => new Promise((resolve) => setTimeout(() => resolve(lines.splice(0)), ms)),
    close: () => new Promise((resolve) => { child.on('exit', (code) => resolve(code)); child.stdin.end(); }),
  };
}

export const MODERN = {
  'io.modelcontextprotocol/protocolVersion': '2026-07-28',
  'io.modelcontextprotocol/clientCapabilities': {},
  'io.modelcontextprotocol/clientInfo': { name: 'zorv-mcp-tests', version: '1.0.0' },
};

/**
 * Holds a session's requests and answers to a recorded transcript, one `{send, expect}` line
 * each; ZORV_MCP_REGEN=1 rewrites it instead (review the diff).
 */
export function matchTranscript(file, requests, answers) {
  const recorded = requests.map((r, i) => JSON.stringify({ send: r, expect: answers[i] })).join('\n') + '\n';
  if (process.env.ZORV_MCP_REGEN) writeFileSync(file, recorded);
  const want = readFileSync(file, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(want.length, requests.length);
  for (let i = 0; i < want.length; i++) {
    assert.deepEqual(requests[i], want[i].send, `request ${i + 1} as recorded`);
    assert.deepEqual(answers[i], want[i].expect, `answer to ${requests[i].method} #${requests[i].id}`);
  }
}
