// REST client of the program's own API.
async function answer(res) {
  const text = await res.text()
  if (!res.ok) {
    const err = new Error(`${res.status} ${text}`)
    err.status = res.status
    throw err
  }
  return text.length ? JSON.parse(text) : null
}

export async function get(path, query) {
  const q = query ? '?' + new URLSearchParams(query).toString() : ''
  return answer(await fetch('/api' + path + q))
}

export async function post(path, body) {
  return answer(await fetch('/api' + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }))
}

export const core = {
  contexts: () => get('/core/get_all_ctx'),
  create: (input) => post('/core/create_ctx', input),
  remove: (ctx) => post('/core/remove_ctx', { ctx }),
  pickPcap: () => get('/core/pick_pcap'),
  pickTs: () => get('/core/pick_ts'),
  version: () => get('/core/version'),
}

export const mgc = {
  tree: (ctx) => get('/mgc/get_nip_tree', { ctx }),
}

export const receiver = {
  stats: (ctx) => post('/receiver/get_stats', { ctx }),
}

export const bitrate = {
  timeOffset: (ctx) => get('/bitrate/gettimeoffset', { ctx }),
  lastPacketTime: (ctx) => get('/bitrate/lastpackettime', { ctx }),
  // since: an earlier answer's max_timestamp, for the points that may have changed after it.
  data: (ctx, start_time, end_time, since) => get('/bitrate/data', {
    ctx, start_time, ...(end_time ? { end_time } : {}), ...(since ? { since } : {}),
  }),
  endpointData: (ctx, endpoints, start_time, end_time, since) =>
    post('/bitrate/endpoint_data', { ctx, endpoints, start_time, end_time: end_time ?? null, ...(since ? { since } : {}) }),
}

export const carousels = {
  carousel: (ctx, endpoint) => post('/carousels/get_carousel', { ctx, endpoint }),
  file: (ctx, endpoint, content_location) => post('/carousels/get_file', { ctx, endpoint, content_location }),
  fileRate: (ctx, endpoint, content_location) => post('/carousels/get_file_rate', { ctx, endpoint, content_location }),
  fileRates: (ctx, endpoint) => post('/carousels/get_file_rates', { ctx, endpoint }),
  search: (ctx, content_locations) => post('/carousels/search_files', { ctx, content_locations }),
  // The download serves the next transmission of the file: the answer starts when it begins.
  download: (ctx, endpoint, content_location, signal) => fetch('/api/carousels/download', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ctx, endpoint, content_location }),
    signal,
  }),
}

export const media = {
  description: (ctx, content_location) => post('/media/get_cmaf_description', { ctx, content_location }),
  range: (ctx, content_location, start_time, end_time) =>
    post('/media/get_cmaf_description_range', { ctx, content_location, start_time, end_time: end_time ?? null }),
  // The manifests the context follows, with why one shows no description.
  manifests: (ctx) => post('/media/get_manifests', { ctx }),
}

export const xsd = {
  validate: (route, xml) => post('/xsd/' + route, { xml }),
  schemaSets: () => get('/xsd/schema_sets'),
}

// The API's own description: which routes this program offers.
let openapi
export function apiDocument() {
  if (!openapi) {
    openapi = fetch('/api-docs/openapi.json').then(answer).catch((e) => { openapi = undefined; throw e })
  }
  return openapi
}

// The change-notification socket of one context: calls onEvent("nodeAdded" | "nodeRemoved"),
// reconnects after a drop. Returns a handle with close() and a reactive-friendly state callback:
// "live", "offline" (reconnecting), or "removed" once the server closed it because its context
// was removed (it is not reopened then).
export function watchTree(ctx, onEvent, onState) {
  let ws
  let closed = false
  let timer
  function open() {
    const proto = window.location.protocol === 'https:' ? 'wss:' : 'ws:'
    ws = new WebSocket(`${proto}//${window.location.host}/ws?ctx=${encodeURIComponent(ctx)}`)
    ws.onopen = () => onState && onState('live')
    ws.onmessage = (m) => {
      let ev = m.data
      try { ev = JSON.parse(m.data) } catch { /* a bare word is fine too */ }
      onEvent(ev)
    }
    ws.onclose = (ev) => {
      if (closed) return
      if (ev.code === 1001 && ev.reason === 'Context removed') {
        closed = true
        onState && onState('removed')
        return
      }
      onState && onState('offline')
      timer = setTimeout(open, 3000)
    }
    ws.onerror = () => { /* onclose follows */ }
  }
  open()
  return {
    close() {
      closed = true
      clearTimeout(timer)
      if (ws) ws.close()
    },
  }
}
