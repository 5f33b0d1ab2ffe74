# board_warnings(target): the warning set for the project's own code. With
# BOARD_WERROR (on in the presets and CI) every warning stops the build; it is
# off by default so that a newer compiler's new warnings do not stop a
# packager's build.
option(BOARD_WERROR "Treat warnings in the project's own code as errors" OFF)

function(board_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra
                                           $<$<BOOL:${BOARD_WERROR}>:-Werror>)
endfunction()
