// Writes the licence lists the licences page shows: node-licenses.json from the installed npm
// packages the interface ships, cpp-licenses.json from the Debian packages the program links.
import { readFileSync, writeFileSync, existsSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'

const out = process.argv[2] || 'public'
const root = new URL('..', import.meta.url).pathname
const pkg = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'))

function walk(name, seen) {
  if (seen.has(name)) return
  const file = join(root, 'node_modules', name, 'package.json')
  if (!existsSync(file)) return
  const p = JSON.parse(readFileSync(file, 'utf8'))
  seen.set(name, { name, version: p.version, license: typeof p.license === 'string' ? p.license : (p.license?.type ?? 'unknown') })
  for (const dep of Object.keys(p.dependencies || {})) walk(dep, seen)
}
const seen = new Map()
for (const dep of Object.keys(pkg.dependencies || {})) walk(dep, seen)
const node = [...seen.values()].sort((a, b) => a.name.localeCompare(b.name))
writeFileSync(join(out, 'node-licenses.json'), JSON.stringify(node, null, 2))

// The Debian packages behind the program's libraries, with the licence their copyright file names.
const debs = [
  ['Boost (Asio, Beast, JSON, URL)', 'libboost1.81-dev', 'BSL-1.0'],
  ['libxml2', 'libxml2-dev', 'MIT'],
  ['yaml-cpp', 'libyaml-cpp-dev', 'MIT'],
  ['CLI11', 'libcli11-dev', 'BSD-3-Clause'],
  ['spdlog', 'libspdlog-dev', 'MIT'],
  ['fmt', 'libfmt-dev', 'MIT'],
  ['libcurl', 'libcurl4-openssl-dev', 'curl'],
  ['OpenSSL', 'libssl-dev', 'Apache-2.0'],
  ['libsodium', 'libsodium-dev', 'ISC'],
  ['zlib', 'zlib1g-dev', 'Zlib'],
  ['Brotli', 'libbrotli-dev', 'MIT'],
  ['Zstandard', 'libzstd-dev', 'BSD-3-Clause'],
  ['ISA-L', 'libisal-dev', 'BSD-3-Clause'],
  ['GTK 3', 'libgtk-3-dev', 'LGPL-2.1-or-later'],
  ['WebKitGTK', 'libwebkit2gtk-4.1-dev', 'LGPL-2.1-or-later and BSD-2-Clause'],
]
const native = debs.map(([name, deb, license]) => {
  let version = ''
  try { version = execFileSync('dpkg-query', ['-W', '-f=${Version}', deb], { encoding: 'utf8' }) } catch { /* not installed */ }
  return { name, version, license }
})
writeFileSync(join(out, 'cpp-licenses.json'), JSON.stringify(native, null, 2))
