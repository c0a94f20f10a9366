# Settings store benchmark: include(${CMAKE_CURRENT_LIST_DIR}/db.cmake) from bench/CMakeLists.txt.
add_executable(db_bench ${CMAKE_CURRENT_LIST_DIR}/db_bench.cpp)
target_link_libraries(db_bench PRIVATE nvr_platform)
