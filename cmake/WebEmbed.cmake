# Builds the web interface with npm (when SKERROW_WEB is on) and embeds it, and the API
# documentation page from swagger-ui-dist, into skerrowcore as sorted file tables. The licence
# list of the program's libraries is made from SKERROW_LINKED_FILES, the files the program links
# (written by skerrow_linked_files once the program's target is complete).
set(gen ${CMAKE_BINARY_DIR}/generated)
set(web_src ${PROJECT_SOURCE_DIR}/web)
set(swagger_out ${CMAKE_BINARY_DIR}/swagger-dist)
set(SKERROW_LINKED_FILES ${CMAKE_BINARY_DIR}/linked-files.txt)
file(MAKE_DIRECTORY ${gen})

if(SKERROW_WEB)
  find_program(NPM_PROGRAM npm REQUIRED)
  set(web_out ${CMAKE_BINARY_DIR}/web-dist)
  file(GLOB_RECURSE web_inputs CONFIGURE_DEPENDS ${web_src}/src/* ${web_src}/public/*)
  list(APPEND web_inputs ${web_src}/index.html ${web_src}/vite.config.js ${web_src}/package.json
       ${web_src}/package-lock.json ${web_src}/scripts/licenses.mjs ${SKERROW_LINKED_FILES})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/web-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E env SKERROW_WEB_OUT=${web_out} ${NPM_PROGRAM} run --silent build -- --logLevel warn
    COMMAND node ${web_src}/scripts/licenses.mjs ${web_out} ${SKERROW_LINKED_FILES}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/web-dist.stamp
    WORKING_DIRECTORY ${web_src}
    DEPENDS ${web_inputs}
    COMMENT "Building the web interface"
    VERBATIM)
  set(swagger_pkg ${web_src}/node_modules/swagger-ui-dist)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/swagger-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${swagger_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${swagger_pkg}/swagger-ui.css ${swagger_pkg}/swagger-ui-bundle.js
            ${swagger_pkg}/swagger-ui-standalone-preset.js ${swagger_pkg}/favicon-32x32.png
            ${PROJECT_SOURCE_DIR}/cmake/swagger/index.html
            ${PROJECT_SOURCE_DIR}/cmake/swagger/swagger-initializer.js ${swagger_out}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/swagger-dist.stamp
    DEPENDS ${web_src}/package-lock.json ${PROJECT_SOURCE_DIR}/cmake/swagger/index.html
            ${PROJECT_SOURCE_DIR}/cmake/swagger/swagger-initializer.js
    VERBATIM)
else()
  set(web_out ${PROJECT_SOURCE_DIR}/cmake/web-fallback)
  file(MAKE_DIRECTORY ${swagger_out})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/web-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/web-dist.stamp
    DEPENDS ${web_out}/index.html VERBATIM)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/swagger-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/swagger-dist.stamp VERBATIM)
endif()

foreach(kind web swagger)
  if(kind STREQUAL web)
    set(dir ${web_out})
  else()
    set(dir ${swagger_out})
  endif()
  add_custom_command(
    OUTPUT ${gen}/${kind}_files.S ${gen}/${kind}_files.cpp
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DNAME=${kind}_files -DOUT=${gen}/${kind}_files
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${CMAKE_BINARY_DIR}/${kind}-dist.stamp ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding the ${kind} files"
    VERBATIM)
endforeach()

target_sources(skerrowcore PRIVATE ${gen}/web_files.S ${gen}/web_files.cpp
                                   ${gen}/swagger_files.S ${gen}/swagger_files.cpp)
