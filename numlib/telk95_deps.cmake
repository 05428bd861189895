# Extra link libraries of libtelk95.so.
# Positional astronomy of the velocity correction comes from Starlink PAL (Debian libstarlink-pal-dev, header
# <star/pal.h>, library libstarlink_pal) on top of ERFA (liberfa-dev, liberfa).
find_path(TELK_PAL_INCLUDE_DIR star/pal.h REQUIRED)
find_library(TELK_PAL_LIBRARY starlink_pal REQUIRED)
find_library(TELK_ERFA_LIBRARY erfa REQUIRED)
target_include_directories(telk95 PRIVATE ${TELK_PAL_INCLUDE_DIR})
target_link_libraries(telk95 PRIVATE ${TELK_PAL_LIBRARY} ${TELK_ERFA_LIBRARY} m)
