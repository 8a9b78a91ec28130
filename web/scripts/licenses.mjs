// Writes the licence lists the licences page shows: node-licenses.json from the installed npm
// packages the interface ships, cpp-licenses.json from the Debian packages of the files the
// program links (the list the build writes: node licenses.mjs OUT_DIR LINKED_FILES).
import { readFileSync, realpathSync, writeFileSync, existsSync } from 'node:fs'
import { spawnSync } from 'node:child_process'
import { basename, join } from 'node:path'

const out = process.argv[2] || 'public'
const linked = process.argv[3]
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

// The program's libraries, one per Debian source package of the files it links, with the
// installed version and the licence that its copyright file gives to the package as a whole.
// The package database is asked once for every file and once for every package.
function dpkg(args) {
  return spawnSync('dpkg-query', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).stdout ?? ''
}
// The paths under which the package database may know a file: as written, resolved, and under
// /lib or /usr/lib (merged /usr).
function variants(file) {
  const paths = new Set([file])
  try { paths.add(realpathSync(file)) } catch { /* gone: the name is all there is */ }
  for (const p of [...paths]) paths.add(p.startsWith('/usr/lib/') ? p.slice(4) : p.startsWith('/lib/') ? '/usr' + p : p)
  return [...paths]
}
function licence(pkg) {
  let text = ''
  try { text = readFileSync(`/usr/share/doc/${pkg}/copyright`, 'utf8') } catch { return 'unknown' }
  // Machine-readable copyright files: the paragraph for every file ("Files: *") names it.
  for (const para of text.split(/\n\s*\n/)) {
    if (/^Files:\s*\*\s*$/m.test(para)) {
      const m = /^License:\s*(.+)$/m.exec(para)
      if (m) return m[1].trim()
    }
  }
  return `see /usr/share/doc/${pkg}/copyright`
}
const files = [...new Set(linked && existsSync(linked) ? readFileSync(linked, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean) : [])]
const candidates = new Map(files.map((f) => [f, variants(f)]))
const ownerOf = new Map() // path -> binary package, from lines "pkg[:arch][, pkg…]: path"
if (files.length) {
  for (const line of dpkg(['-S', ...new Set([...candidates.values()].flat())]).split('\n')) {
    const m = /^([^\s,:]+)(?::\S+?)?(?:, [^:]+)*: (\/.*)$/.exec(line)
    if (m) ownerOf.set(m[2], m[1])
  }
}
const owners = new Map(files.map((f) => [f, candidates.get(f).map((p) => ownerOf.get(p)).find(Boolean) ?? null]))
const pkgs = [...new Set([...owners.values()].filter(Boolean))]
const about = new Map() // binary package -> [source, version]
if (pkgs.length) {
  for (const line of dpkg(['-W', '-f=${Package}\t${source:Package}\t${Version}\n', ...pkgs]).split('\n')) {
    const [pkg, source, version] = line.split('\t')
    if (pkg && !about.has(pkg)) about.set(pkg, [source || pkg, version ?? ''])
  }
}
const bySource = new Map()
for (const file of files) {
  const pkg = owners.get(file)
  if (!pkg) {
    bySource.set(basename(file), { name: basename(file), version: '', license: 'unknown', packages: [] })
    continue
  }
  const [name, version] = about.get(pkg) ?? [pkg, '']
  const entry = bySource.get(name) ?? { name, version, license: licence(pkg), packages: [] }
  if (!entry.packages.includes(pkg)) entry.packages.push(pkg)
  bySource.set(name, entry)
}
const native = [...bySource.values()].sort((a, b) => a.name.localeCompare(b.name))
for (const e of native) e.packages.sort()
writeFileSync(join(out, 'cpp-licenses.json'), JSON.stringify(native, null, 2))
