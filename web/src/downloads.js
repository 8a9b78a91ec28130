// Downloads of carousel files, kept apart from the page that shows a file: a download waits for
// the file's next transmission, which may be minutes away, and goes on while the user looks at
// other files. Each belongs to the file it was started on (context, session, content location):
// it is saved under that file's name, and only that file's details show its state.
import { reactive } from 'vue'
import { carousels } from './api.js'
import { endpointKey, formatBytes } from './util.js'

// key → { state: 'waiting' | 'receiving' | 'done' | 'failed', received, total, message, name, abort }
const downloads = reactive(new Map())

export function downloadKey(ctx, endpoint, location) {
  return `${ctx} ${endpointKey(endpoint)} ${location}`
}

// The name a file is saved under: the last piece of its location; an FDT instance (which has no
// name of its own) says so and which session it came on.
export function downloadName(endpoint, location) {
  if (location === 'flute://fdt') {
    const tsi = endpoint?.MediaTransportSessionIdentifier
    return tsi != null ? `fdt-instance-tsi${tsi}.xml` : 'fdt-instance.xml'
  }
  const base = location.split(/[?#]/)[0].split('/').filter(Boolean).pop() || 'download'
  return base.replace(/[^\w.-]+/g, '_')
}

export function downloadOf(key) {
  return downloads.get(key) ?? null
}

function active(d) {
  return d != null && (d.state === 'waiting' || d.state === 'receiving')
}

export function startDownload(ctx, endpoint, location) {
  const key = downloadKey(ctx, endpoint, location)
  if (active(downloads.get(key))) return
  const abort = new AbortController()
  const name = downloadName(endpoint, location)
  downloads.set(key, { state: 'waiting', received: 0, total: null, message: '', name, abort })
  // The reactive entry: progress written to it shows on the file's details.
  const d = downloads.get(key)
  receive(d, ctx, endpoint, location)
}

async function receive(d, ctx, endpoint, location) {
  try {
    const res = await carousels.download(ctx, endpoint, location, d.abort.signal)
    if (!res.ok) throw new Error(`${res.status} ${await res.text()}`)
    d.total = Number(res.headers.get('Content-Length')) || null
    const type = res.headers.get('Content-Type') || 'application/octet-stream'
    d.state = 'receiving'
    const reader = res.body.getReader()
    const chunks = []
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      chunks.push(value)
      d.received += value.length
    }
    const blob = new Blob(chunks, { type })
    const url = URL.createObjectURL(blob)
    const a = document.createElement('a')
    a.href = url
    a.download = d.name
    document.body.appendChild(a)
    a.click()
    a.remove()
    setTimeout(() => URL.revokeObjectURL(url), 60000)
    Object.assign(d, { state: 'done', abort: null, message: `${formatBytes(blob.size)} saved as ${d.name}` })
  } catch (e) {
    Object.assign(d, { state: 'failed', abort: null, message: e.name === 'AbortError' ? 'Cancelled' : e.message })
  }
}

export function cancelDownload(key) {
  downloads.get(key)?.abort?.abort()
}

// The user leaves a file's details: a download still running goes on; the outcome of a finished
// one has been shown and is forgotten. One that ends while the user is elsewhere keeps its outcome
// until the file's details have been shown again.
export function leaveDownload(key) {
  const d = downloads.get(key)
  if (d && !active(d)) downloads.delete(key)
}
