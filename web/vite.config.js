import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The build output is embedded into the program; SKERROW_WEB_OUT names where CMake wants it.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: process.env.SKERROW_WEB_OUT || 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
})
