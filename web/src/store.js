// State shared by the pages: the list of contexts and the one last looked at.
import { ref } from 'vue'
import { core } from './api.js'

export const contexts = ref([])
export const lastCtx = ref(localStorage.getItem('skerrow.ctx'))

export function rememberCtx(ctx) {
  lastCtx.value = String(ctx)
  localStorage.setItem('skerrow.ctx', String(ctx))
}

export async function loadContexts() {
  contexts.value = await core.contexts()
  return contexts.value
}

// The context a page should show: the one in its query, else the last one seen if it still
// runs, else the first running one.
export async function pickCtx(query) {
  const list = await loadContexts().catch(() => contexts.value)
  const q = query?.get('ctx')
  if (q != null && q !== '') return Number(q)
  if (lastCtx.value != null && list.some((c) => String(c.id) === lastCtx.value)) return Number(lastCtx.value)
  return list.length ? list[0].id : null
}
