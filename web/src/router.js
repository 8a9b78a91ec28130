// A small hash router: pages live after the "#", so the server only ever sees real files.
import { ref } from 'vue'

function current() {
  const h = window.location.hash.replace(/^#/, '')
  const [path, query] = h.split('?')
  return { path: path || '/', query: new URLSearchParams(query || '') }
}

export const route = ref(current())
window.addEventListener('hashchange', () => { route.value = current() })

export function navigate(path, query) {
  const q = query ? '?' + new URLSearchParams(query).toString() : ''
  window.location.hash = '#' + path + q
}
