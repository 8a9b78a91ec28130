// REST client of the program's own API.
async function answer(res) {
  const text = await res.text()
  if (!res.ok) throw new Error(`${res.status} ${text}`)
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
