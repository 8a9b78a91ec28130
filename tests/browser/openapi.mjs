// Every operation of the served OpenAPI document answers as the document says: called with valid
// inputs, with a context that does not exist and with a body or query that cannot be read, each
// answer's status must be declared for its operation, its content type must be one the status
// declares, and a JSON body must validate against the declared schema (JSON Schema 2020-12, as
// OpenAPI 3.1 uses it). A client generated from the document then understands every answer.
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { check, log, run, sample, skip, startProgram, until } from './harness.mjs'

const require = createRequire(join(process.env.SKERROW_WEB_DIR ?? '.', 'package.json'))
const NO_CONTEXT = 4000000000

function load(name) {
  try { return require(name) } catch { skip(`${name} is not installed in web/node_modules (npm ci in web/)`) }
}

run('browser_openapi', async () => {
  const Ajv2020 = load('ajv/dist/2020').default
  const addFormats = load('ajv-formats').default
  const { base } = await startProgram()
  const doc = await (await fetch(base + '/api-docs/openapi.json')).json()
  const ajv = new Ajv2020({ strict: false, allErrors: true })
  addFormats(ajv)
  ajv.addFormat('int32', true).addFormat('int64', true).addFormat('binary', true)
  // The record schemas' integer widths.
  for (const bits of [8, 16, 32, 64]) {
    ajv.addFormat(`uint${bits}`, { type: 'number', validate: (n) => Number.isInteger(n) && n >= 0 && n <= 2 ** bits - 1 })
  }
  ajv.addSchema({ ...doc, $id: 'doc' })
  const pointer = (...parts) => parts.map((p) => String(p).replaceAll('~', '~0').replaceAll('/', '~1')).join('/')

  const called = new Set()
  let checked = 0
  // One request, then its answer against the operation's declared responses.
  async function call(method, path, { query, body, raw, timeoutMs = 30000 } = {}) {
    const op = doc.paths[path]?.[method]
    check(op, `${method.toUpperCase()} ${path} is in the document`)
    called.add(`${method} ${path}`)
    const init = { method: method.toUpperCase(), signal: AbortSignal.timeout(timeoutMs) }
    if (method === 'post') {
      init.headers = { 'Content-Type': 'application/json' }
      init.body = raw ?? JSON.stringify(body ?? {})
    }
    const res = await fetch(base + path + (query ? '?' + new URLSearchParams(query) : ''), init)
    const bytes = Buffer.from(await res.arrayBuffer())
    const what = `${method.toUpperCase()} ${path}${query ? '?' + new URLSearchParams(query) : ''} → ${res.status}`
    const declared = op.responses?.[String(res.status)]
    check(declared, `${what}: status not declared (declared: ${Object.keys(op.responses ?? {}).join(', ')}); body ${bytes.toString().slice(0, 200)}`)
    const type = (res.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase()
    if (!declared.content) {
      check(bytes.length === 0, `${what}: a body where none is declared`)
    } else {
      const keys = Object.keys(declared.content)
      const key = keys.find((k) => k.split(';')[0].trim().toLowerCase() === type) ??
        keys.find((k) => k === '*/*' || (k.endsWith('/*') && type.startsWith(k.slice(0, -1))))
      check(key, `${what}: content type "${type}" not declared (declared: ${keys.join(', ')})`)
      if (type === 'application/json' || type.endsWith('+json')) {
        let value
        try { value = JSON.parse(bytes.toString('utf8')) } catch (e) { throw new Error(`${what}: not JSON: ${e.message}`) }
        const validate = ajv.getSchema(`doc#/${pointer('paths', path, method, 'responses', res.status, 'content', key, 'schema')}`)
        check(validate, `${what}: no schema to validate with`)
        if (!validate(value)) {
          throw new Error(`${what}: the body does not fit its schema: ${ajv.errorsText(validate.errors, { separator: '\n  ' })}\n${JSON.stringify(value).slice(0, 400)}`)
        }
      } else if (type.startsWith('text/')) {
        check(bytes.length > 0, `${what}: an empty text`)
      }
    }
    checked++
    return { status: res.status, type, text: bytes.toString('utf8'), json: () => JSON.parse(bytes.toString('utf8')) }
  }

  // The sample's context, once its tree and a carousel with files are there.
  const ctx = 0
  let carousel
  await until(async () => {
    const tree = (await call('get', '/api/mgc/get_nip_tree', { query: { ctx } })).json()
    for (const node of tree) {
      const r = await call('post', '/api/carousels/get_carousel', { body: { ctx, endpoint: node.endpoint } })
      if (r.status !== 200) continue
      const c = r.json()
      if (Object.keys(c.files).length) { carousel = c; return true }
    }
    return false
  }, 'a carousel with files', 40000)
  const endpoint = carousel.endpoint
  const files = Object.values(carousel.files)
  const file = files[0]
  const loc = file.content_location
  const now = new Date()
  const start = new Date(now.getTime() - 3600e3).toISOString()

  // Valid inputs.
  let offset = await call('get', '/api/bitrate/gettimeoffset', { query: { ctx } })
  check(offset.status === 200 || offset.status === 204, 'the time offset is answered')
  const newest = await call('get', '/api/bitrate/lastpackettime', { query: { ctx } })
  check(newest.status === 200, 'the newest packet time is answered')
  await call('get', '/api/bitrate/data', { query: { ctx, start_time: start } })
  await call('post', '/api/bitrate/endpoint_data', { body: { ctx, endpoints: [endpoint], start_time: start } })
  check((await call('post', '/api/carousels/get_file', { body: { ctx, endpoint, content_location: loc } })).status === 200, 'get_file answers')
  await call('post', '/api/carousels/get_file_rates', { body: { ctx, endpoint } })
  await call('post', '/api/carousels/get_file_rate', { body: { ctx, endpoint, content_location: loc } })
  await call('post', '/api/carousels/search_files', { body: { ctx, content_locations: files.map((f) => f.content_location) } })
  // Every file description of the carousel, whatever its parsed content.
  for (const f of files) await call('post', '/api/carousels/get_file', { body: { ctx, endpoint, content_location: f.content_location } })
  // A download answers the file's bytes with the file's media type.
  const small = files.filter((f) => f.content_location !== 'NACI' && f.status === 'TransferSuccess')
    .sort((a, b) => a.content_length - b.content_length)[0] ?? file
  const dl = await call('post', '/api/carousels/download', { body: { ctx, endpoint, content_location: small.content_location }, timeoutMs: 30000 })
  log(`download of ${small.content_location}: ${dl.status} ${dl.type}`)
  await call('get', '/api/core/get_all_ctx')
  await call('get', '/api/core/version')
  check((await call('get', '/api/core/pick_pcap')).type === 'application/json', 'pick_pcap answers JSON')
  check((await call('get', '/api/core/pick_ts')).type === 'application/json', 'pick_ts answers JSON')
  const created = await call('post', '/api/core/create_ctx', { body: {
    name: 'openapi', pcap_file: sample(), enable_loop: false, average_time_window_ms: 1000, sample_rate: 500, max_storage_duration_s: 60,
  } })
  check(created.status === 200, 'a context is created')
  check((await call('post', '/api/core/remove_ctx', { body: { ctx: created.json() } })).json() === true, 'the context is removed')
  await call('post', '/api/core/create_ctx', { body: {
    name: 'none', enable_loop: false, average_time_window_ms: 1000, sample_rate: 500, max_storage_duration_s: 60,
  } })
  // A download on an input that has ended (here one that cannot be read) is answered at once.
  const gone = (await call('post', '/api/core/create_ctx', { body: {
    name: 'gone', pcap_file: '/nonexistent/openapi.pcap', enable_loop: false, average_time_window_ms: 1000, sample_rate: 500, max_storage_duration_s: 60,
  } })).json()
  await until(async () => (await call('post', '/api/carousels/download', { body: { ctx: gone, endpoint, content_location: loc } })).status === 410,
    'a download on an input that has ended to answer 410')
  await call('post', '/api/core/remove_ctx', { body: { ctx: gone } })
  // The statistics of the context the body names; a query ctx, where sent, must name the same.
  check((await call('post', '/api/receiver/get_stats', { body: { ctx } })).status === 200, 'get_stats answers from its body alone')
  check((await call('post', '/api/receiver/get_stats', { query: { ctx }, body: { ctx } })).status === 200, 'get_stats with the same ctx in its query')
  const disagreeing = await call('post', '/api/receiver/get_stats', { query: { ctx: ctx + 1 }, body: { ctx } })
  check(disagreeing.status === 400, `get_stats with another ctx in its query is 400: ${disagreeing.status} ${disagreeing.text}`)
  check(!doc.paths['/api/receiver/get_stats'].post.parameters.some((p) => p.required), 'get_stats requires no query parameter')
  await call('get', '/api/receiver/list_devices')
  await call('get', '/api/xsd/schema_sets')
  const xsdRoutes = Object.keys(doc.paths).filter((p) => p.startsWith('/api/xsd/validate_'))
  for (const p of xsdRoutes) await call('post', p, { body: { xml: '<a/>' } })
  const mpd = files.find((f) => /\.mpd$|\.m3u8$/.test(f.content_location))?.content_location ?? loc
  await call('post', '/api/media/get_cmaf_description', { body: { ctx, content_location: mpd } })
  await call('post', '/api/media/get_cmaf_description_range', { body: { ctx, content_location: mpd, start_time: start } })
  await call('post', '/api/media/get_manifests', { body: { ctx } })
  // What is not there: a carousel, a file.
  const nowhere = { NetworkDestinationGroupAddress: '239.255.255.1', TransportDestinationPort: 1, MediaTransportSessionIdentifier: 1 }
  check((await call('post', '/api/carousels/get_carousel', { body: { ctx, endpoint: nowhere } })).status === 404, 'no such carousel')
  check((await call('post', '/api/carousels/get_file', { body: { ctx, endpoint, content_location: 'no-such-file' } })).status === 404, 'no such file')
  await call('post', '/api/carousels/get_file_rate', { body: { ctx, endpoint, content_location: 'no-such-file' } })
  await call('post', '/api/carousels/download', { body: { ctx, endpoint: nowhere, content_location: 'no-such-file' } })

  // An unknown context, and an input that cannot be read, on every operation that takes them.
  const gets = Object.entries(doc.paths).filter(([, ops]) => ops.get).map(([p, ops]) => [p, ops.get])
  const posts = Object.entries(doc.paths).filter(([, ops]) => ops.post).map(([p, ops]) => [p, ops.post])
  for (const [p, op] of gets) {
    if (!(op.parameters ?? []).some((x) => x.in === 'query')) continue
    const query = { ctx: NO_CONTEXT, start_time: start }
    check((await call('get', p, { query })).status === 404, `GET ${p} with an unknown context is 404`)
    check((await call('get', p)).status === 400, `GET ${p} without its query is 400`)
    check((await call('get', p, { query: { ctx: 'x', start_time: start } })).status === 400, `GET ${p} with ctx=x is 400`)
  }
  for (const [p, op] of posts) {
    const schema = op.requestBody?.content?.['application/json']?.schema?.$ref?.split('/').pop()
    const props = doc.components.schemas[schema]?.properties ?? {}
    if ('ctx' in props && p !== '/api/core/remove_ctx') {
      const body = { ctx: NO_CONTEXT, endpoint, endpoints: [endpoint], content_location: loc, content_locations: [loc], start_time: start }
      check((await call('post', p, { body })).status === 404, `POST ${p} with an unknown context is 404`)
    }
    check((await call('post', p, { raw: '{' })).status === 400, `POST ${p} with an unreadable body is 400`)
    check((await call('post', p, { raw: '{}' })).status === 400, `POST ${p} with a body missing its fields is 400`)
  }

  const operations = Object.entries(doc.paths).flatMap(([p, ops]) => Object.keys(ops).map((m) => `${m} ${p}`))
  const missed = operations.filter((o) => !called.has(o))
  check(missed.length === 0, 'every operation called: not ' + missed.join(', '))
  log(`${operations.length} operations, ${checked} answers validated`)
})
