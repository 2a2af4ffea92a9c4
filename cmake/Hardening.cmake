# Optimised builds (Release, and RelWithDebInfo: the default of the scripts and of the package)
# are hardened as Debian builds its own packages, with every hardening feature on: fortified
# C library calls, strong stack protection, read-only relocations bound at load time. The
# flags are dpkg-buildflags' own, without its choice of optimisation and debugging; where it is
# missing, what it gives on Debian 12. Debug builds (the sanitizers') stay as they are: the
# fortified calls need optimisation.
set(telora_hardening_cppflags -Wdate-time -D_FORTIFY_SOURCE=2)
set(telora_hardening_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(telora_hardening_ldflags -Wl,-z,relro -Wl,-z,now)

find_program(TELORA_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TELORA_DPKG_BUILDFLAGS)
if(TELORA_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${TELORA_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE failed)
        if(failed)
            continue()
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        # The build type chooses optimisation and debugging information; paths stay as they are.
        list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
        string(TOLOWER ${kind} name)
        set(telora_hardening_${name} ${flags})
    endforeach()
endif()

set(telora_optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>>")
foreach(flag IN LISTS telora_hardening_cppflags telora_hardening_cxxflags)
    add_compile_options("$<${telora_optimised}:${flag}>")
endforeach()
foreach(flag IN LISTS telora_hardening_ldflags)
    add_link_options("$<${telora_optimised}:${flag}>")
endforeach()
