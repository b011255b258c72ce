# Finds libsodium and defines the imported target Sodium::Sodium.
#
# Sodium_USE_STATIC_LIBS (set by the Windows toolchain file) asks for the
# static library; the headers then need SODIUM_STATIC, which the target
# carries, or they declare every function as imported from a DLL.

find_path(Sodium_INCLUDE_DIR sodium.h)
if(Sodium_USE_STATIC_LIBS)
    find_library(Sodium_LIBRARY NAMES libsodium.a)
else()
    find_library(Sodium_LIBRARY NAMES sodium libsodium)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Sodium REQUIRED_VARS Sodium_LIBRARY Sodium_INCLUDE_DIR)
mark_as_advanced(Sodium_INCLUDE_DIR Sodium_LIBRARY)

if(Sodium_FOUND AND NOT TARGET Sodium::Sodium)
    add_library(Sodium::Sodium UNKNOWN IMPORTED)
    set_target_properties(Sodium::Sodium PROPERTIES
        IMPORTED_LOCATION "${Sodium_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${Sodium_INCLUDE_DIR}")
    if(Sodium_USE_STATIC_LIBS)
        set_target_properties(Sodium::Sodium PROPERTIES
            INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
    endif()
endif()
