// The world of the update tests, all on loopback: two certificate authorities (one the app is told to trust),
// HTTPS servers with a certificate from each, a plain HTTP server, minisign key pairs (one the app trusts),
// signed packages, and copies of the program in temporary folders that the tests may let an update replace.
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chmod, copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const releaseBinary = path.resolve(process.env.QUARN_BINARY ?? '../../build/tolvek-quarn');
// Built beside the program: the same app, but it takes the update server, key and authority from the environment.
export const testingBinary = path.join(path.dirname(releaseBinary), 'tolvek-quarn-testing');

export const platform = 'linux-x86_64';

// The release's packaging script, which the update tests use to make the packages they install.
const packageScript = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../scripts/package');

async function makeAuthority(dir, name) {
  const file = (suffix) => path.join(dir, `${name}${suffix}`);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await run('openssl', ['req', '-x509', ...ec, '-keyout', file('-ca.key'), '-out', file('-ca.crt'), '-days', '2',
    '-subj', `/CN=Quarn e2e ${name}`, '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await run('openssl', ['req', ...ec, '-keyout', file('-server.key'), '-out', file('-server.csr'), '-subj', '/CN=127.0.0.1']);
  await writeFile(file('-ext.cnf'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' +
    'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n');
  await run('openssl', ['x509', '-req', '-in', file('-server.csr'), '-CA', file('-ca.crt'), '-CAkey', file('-ca.key'),
    '-CAcreateserial', '-out', file('-server.crt'), '-days', '2', '-extfile', file('-ext.cnf')]);
  return { ca: file('-ca.crt'), cert: await readFile(file('-server.crt')), key: await readFile(file('-server.key')) };
}

// Serves the world's files (bytes, or { redirect: url } for a 302); keeps every request's path in `requests`
// and counts connections.
async function serve(files, tls) {
  const requests = [];
  const handler = (request, response) => {
    requests.push(request.url);
    const body = files.get(new URL(request.url, 'http://x').pathname);
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    if (body.redirect) {
      response.writeHead(302, { Location: body.redirect, 'Content-Length': 0 }).end();
      return;
    }
    response.writeHead(200, { 'Content-Length': body.length, 'Content-Type': 'application/octet-stream' }).end(body);
  };
  const server = tls ? https.createServer({ cert: tls.cert, key: tls.key }, handler) : http.createServer(handler);
  // Clients that refuse the certificate are part of the tests.
  server.on('tlsClientError', () => {});
  // Connections are counted before any handshake: a client that gives up on the certificate still counts.
  const counts = { connections: 0 };
  server.on('connection', () => {
    counts.connections += 1;
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    get connections() {
      return counts.connections;
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(resolve);
    }),
  };
}

// A port nothing listens on.
export async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

export async function makeWorld() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'quarn-e2e-updates-'));
  const trustedTls = await makeAuthority(dir, 'test');
  const otherTls = await makeAuthority(dir, 'other');
  for (const name of ['release', 'other']) {
    await run('minisign', ['-G', '-f', '-W', '-p', path.join(dir, `${name}.pub`), '-s', path.join(dir, `${name}.key`)]);
  }
  const files = new Map();
  const world = {
    dir,
    files,
    caFile: trustedTls.ca,
    pubkey: (await readFile(path.join(dir, 'release.pub'))).toString('base64'),
    trusted: await serve(files, trustedTls),
    untrusted: await serve(files, otherTls),
    plain: await serve(files, null),
    // The variables that point a test build at this world.
    env() {
      return {
        TOLVEK_UPDATER_TEST_ENDPOINT: `${world.trusted.origin}/latest.json`,
        TOLVEK_UPDATER_TEST_PUBKEY: world.pubkey,
        TOLVEK_UPDATER_TEST_CA_FILE: world.caFile,
        https_proxy: '',
        HTTPS_PROXY: '',
        all_proxy: '',
        ALL_PROXY: '',
      };
    },
    // Publishes `version` as the latest release, its package at `url` with this signature.
    publish(version, url, signature) {
      const manifest = {
        version,
        notes: `Release ${version}`,
        pub_date: '2025-06-01T12:00:00Z',
        platforms: { [platform]: { url, signature } },
      };
      files.set('/latest.json', Buffer.from(JSON.stringify(manifest)));
      return manifest;
    },
    closed: new Set(),
    async closeServer(name) {
      if (world.closed.has(name)) return;
      world.closed.add(name);
      await world[name].close();
    },
    async close() {
      await Promise.all(['trusted', 'untrusted', 'plain'].map((name) => world.closeServer(name)));
      await rm(dir, { recursive: true, force: true });
    },
  };
  return world;
}

let packages = 0;

// A gzip tar holding `program` under `name` (tolvek-quarn), as the file `file` of release `version`; answers its
// bytes and the signature by `key` ("release" or "other") as the manifest carries it. The signature's trusted
// comment names that file and version, as the release's own packaging script signs them; a package holding the
// program as `tolvek-quarn` is made by that script.
export async function makePackage(world, program, { key = 'release', name = 'tolvek-quarn', file = 'package.tar.gz', version = '1.0.0-alpha.2' } = {}) {
  const stage = path.join(world.dir, `package-${++packages}`);
  await mkdir(stage);
  await writeFile(path.join(stage, name), program, { mode: 0o755 });
  const out = path.join(stage, file);
  const secretKey = path.join(world.dir, `${key}.key`);
  if (name === 'tolvek-quarn') {
    await run(packageScript, ['--program', path.join(stage, name), '--out', out, '--version', version, '--secret-key', secretKey]);
  } else {
    await run('tar', ['-czf', out, '-C', stage, name]);
    await run('minisign', ['-S', '-s', secretKey, '-m', out, '-x', `${out}.minisig`, '-t', `file:${file} version:${version}`]);
  }
  return {
    bytes: await readFile(out),
    signature: (await readFile(`${out}.minisig`)).toString('base64'),
  };
}

// A new program for an update: the test build without its debug sections, with a marker appended that the
// loader ignores and that tells the new file from the old.
export async function markedProgram(world) {
  const file = path.join(world.dir, 'marked-program');
  await run('strip', ['--strip-debug', '-o', file, testingBinary]);
  const marker = `quarn-e2e-update-${randomBytes(8).toString('hex')}`;
  return Buffer.concat([await readFile(file), Buffer.from(`\n${marker}\n`)]);
}

// A copy of `binary` alone in a temporary folder, as an installed app; the folder is removed by `remove`.
export async function installCopy(binary) {
  const folder = await mkdtemp(path.join(os.tmpdir(), 'quarn-e2e-installed-'));
  const program = path.join(folder, 'tolvek-quarn');
  await copyFile(binary, program);
  await chmod(program, 0o755);
  return {
    folder,
    program,
    // What a refusal must leave alone: the folder's listing and the program's bytes.
    async snapshot() {
      return { listing: (await readdir(folder)).sort(), digest: sha256(await readFile(program)) };
    },
    remove: () => rm(folder, { recursive: true, force: true }),
  };
}

// The running program's file and an environment variable of process `pid`.
export async function processExe(pid) {
  return readlink(`/proc/${pid}/exe`);
}

export async function processEnv(pid, name) {
  const environ = (await readFile(`/proc/${pid}/environ`, 'utf8')).split('\0');
  const entry = environ.find((line) => line.startsWith(`${name}=`));
  return entry?.slice(name.length + 1);
}

export async function waitFor(condition, timeout, what) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}
