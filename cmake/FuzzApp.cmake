# libFuzzer targets for the application's parsers of outside input, which live in src/ but
# need none of the application: they are built from their own sources in the fuzz build.
add_library(receiverparsers STATIC
  ${PROJECT_SOURCE_DIR}/src/receiver/pcapreader.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ipv4header.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ipv4framer.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tsframer.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tspkt.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tssection.cpp
  ${PROJECT_SOURCE_DIR}/src/receiver/ts/tsmpe.cpp)
target_include_directories(receiverparsers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(receiverparsers PUBLIC common)
skerrow_fuzz(NAME fuzz_receiver_pcapreader SOURCE ${PROJECT_SOURCE_DIR}/src/receiver/fuzz/pcapreader.cpp LIBS receiverparsers)
skerrow_fuzz(NAME fuzz_receiver_tsmpe SOURCE ${PROJECT_SOURCE_DIR}/src/receiver/fuzz/tsmpe.cpp LIBS receiverparsers)
skerrow_fuzz(NAME fuzz_receiver_framing SOURCE ${PROJECT_SOURCE_DIR}/src/receiver/fuzz/framing.cpp LIBS receiverparsers)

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

# The media manifests: MPD and HLS readers and the timing worked out from them (pure code, no
# actors: the steps that ask the carousels live in src/media/reception.cpp).
add_library(mediaparsers STATIC
  ${PROJECT_SOURCE_DIR}/src/media/mediatime.cpp
  ${PROJECT_SOURCE_DIR}/src/media/mpdreader.cpp
  ${PROJECT_SOURCE_DIR}/src/media/m3u8reader.cpp
  ${PROJECT_SOURCE_DIR}/src/media/mpd.cpp
  ${PROJECT_SOURCE_DIR}/src/media/m3u8.cpp
  ${PROJECT_SOURCE_DIR}/src/media/dashrepresentation.cpp)
target_include_directories(mediaparsers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mediaparsers PUBLIC common flute signalling)
skerrow_fuzz(NAME fuzz_media_mpd SOURCE ${PROJECT_SOURCE_DIR}/src/media/fuzz/mpd.cpp LIBS mediaparsers)
skerrow_fuzz(NAME fuzz_media_m3u8 SOURCE ${PROJECT_SOURCE_DIR}/src/media/fuzz/m3u8.cpp LIBS mediaparsers)
