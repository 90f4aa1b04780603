# The webcast schema's generated code as the library tvx_webcast_proto. Included by the
# helper's TikTok client and by the fuzz build (which holds only the fuzz targets).
find_package(Protobuf REQUIRED)
set(TVX_WEBCAST_PROTO ${CMAKE_SOURCE_DIR}/live-helper/tiktok/proto/webcast.proto)
set(TVX_WEBCAST_OUT ${CMAKE_BINARY_DIR}/generated/live-helper/tiktok/proto)
add_custom_command(
  OUTPUT ${TVX_WEBCAST_OUT}/webcast.pb.cc ${TVX_WEBCAST_OUT}/webcast.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND protobuf::protoc --cpp_out=${CMAKE_BINARY_DIR}/generated --proto_path=${CMAKE_SOURCE_DIR}
          ${TVX_WEBCAST_PROTO}
  DEPENDS ${TVX_WEBCAST_PROTO}
  COMMENT "protoc webcast.proto")
add_library(tvx_webcast_proto STATIC ${TVX_WEBCAST_OUT}/webcast.pb.cc)
target_include_directories(tvx_webcast_proto SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_include_directories(tvx_webcast_proto PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tvx_webcast_proto PUBLIC protobuf::libprotobuf)
