# The -posix compilers give std::thread and std::mutex.
set(CMAKE_C_COMPILER ${TESSARINE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARINE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARINE_MINGW_TRIPLET}-windres)
set(TESSARINE_WIDL ${TESSARINE_MINGW_TRIPLET}-widl)
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARINE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Binaries that need no MinGW runtime DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# CTest runs the test programs, all of them Google Test programs, under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh --gtest)
