import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The build output is embedded into the program; SKERROW_WEB_OUT names where CMake wants it.
// `npm run dev` serves the sources and passes the API, the websocket and the documentation
// page to a running program (SKERROW_API, default http://127.0.0.1:8000).
const api = process.env.SKERROW_API || 'http://127.0.0.1:8000'
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: process.env.SKERROW_WEB_OUT || 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  server: {
    host: '127.0.0.1',
    proxy: {
      '/api': api,
      '/api-docs': api,
      '/swagger-ui': api,
      '/ws': { target: api.replace(/^http/, 'ws'), ws: true },
    },
  },
})
