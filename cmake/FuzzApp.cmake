# libFuzzer targets for the application's parsers of outside input, which live in src/ but
# need none of the application: they are built from their own sources in the fuzz build.
add_library(receiverparsers STATIC
  ${PROJECT_SOURCE_DIR}/src/receiver/pcapreader.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ipv4header.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tspkt.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tssection.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tsmpe.cpp)
target_include_directories(receiverparsers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(receiverparsers PUBLIC common)
skerrow_fuzz(NAME fuzz_receiver_pcapreader SOURCE ${PROJECT_SOURCE_DIR}/src/receiver/fuzz/pcapreader.cpp LIBS receiverparsers)
skerrow_fuzz(NAME fuzz_receiver_tsmpe SOURCE ${PROJECT_SOURCE_DIR}/src/receiver/fuzz/tsmpe.cpp LIBS receiverparsers)

add_library(sdpparser STATIC
  ${PROJECT_SOURCE_DIR}/src/flute/sdpinfo.cpp
  ${PROJECT_SOURCE_DIR}/signalling/src/dvbnip/endpointaddress.cpp)
target_include_directories(sdpparser PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sdpparser PUBLIC common)
skerrow_fuzz(NAME fuzz_sdp SOURCE ${PROJECT_SOURCE_DIR}/src/flute/fuzz/sdp.cpp LIBS sdpparser)

add_library(multipartparser STATIC
  ${PROJECT_SOURCE_DIR}/src/flute/multipart.cpp
  ${PROJECT_SOURCE_DIR}/src/flute/mimetype.cpp)
target_include_directories(multipartparser PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(multipartparser PUBLIC common)
skerrow_fuzz(NAME fuzz_multipart SOURCE ${PROJECT_SOURCE_DIR}/src/flute/fuzz/multipart.cpp LIBS multipartparser)
