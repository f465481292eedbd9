# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all: libc calls checked
# against the buffer sizes the compiler knows, a stack protector, and relocations made read-only
# and bound before the program runs. The fuzz build leaves them to its sanitizers.
option(NUXA_HARDENING "Build with Debian's hardening flags" ON)
if(NUXA_HARDENING AND NOT NUXA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Fortified calls need the optimiser; any level a caller's flags already set is replaced.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
