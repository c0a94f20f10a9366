# Copy of one channel's motion configuration to the 63 others through nvr.cgi ("/6112").
add_executable(copy_bench ${CMAKE_CURRENT_LIST_DIR}/copy_bench.cpp)
target_compile_definitions(copy_bench PRIVATE
  NVR_CGI_PATH="$<TARGET_FILE:nvr.cgi>"
  NVR_CORESIM_PATH="$<TARGET_FILE:nvr-coresim>"
  NVR_DB_PATH="$<TARGET_FILE:nvr-db>")
add_dependencies(copy_bench nvr.cgi nvr-coresim nvr-db)
