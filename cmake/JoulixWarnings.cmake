# SPDX-License-Identifier: MIT
# Our own code builds warning-free; Qt and QCoro come in as system includes.
# Warnings become errors only on request (JOULIX_WERROR=ON, as the developer
# presets and the test script do), so a newer compiler with new warnings never
# breaks a distribution rebuild.
if(JOULIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(joulix_target_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8 /permissive-)
    if(JOULIX_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(JOULIX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
