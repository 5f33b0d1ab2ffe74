# Installs the daemon into a staging root and applies its tmpfiles.d entry
# there twice, as the package's postinst and every boot do: the first run
# puts the default configuration into Config/, the second keeps the file the
# user changed (settings and calibration must survive a reinstall). As root
# it also checks Config/'s and config.xml's group and mode.
#
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DWORKDIR_PATH=<working dir>
#       -DTMPFILES=<installed tmpfiles.d entry> -DGROUP=<configuration group>
#       -DDEFAULT_CONFIG=<packaging/config/config.xml> -P InstallConfigTest.cmake
set(root "${WORK_DIR}/install-root")
file(REMOVE_RECURSE "${root}")
set(config_dir "${root}${WORKDIR_PATH}/Config")
set(installed "${config_dir}/config.xml")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --component daemon
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}): ${out}")
endif()
if(NOT EXISTS "${root}${TMPFILES}")
  message(FATAL_ERROR "no tmpfiles.d entry at ${root}${TMPFILES}")
endif()
if(EXISTS "${config_dir}")
  message(FATAL_ERROR "the install itself created ${config_dir}")
endif()
# systemd-tmpfiles --root resolves names in the root's own databases.
file(MAKE_DIRECTORY "${root}/etc")
file(COPY /etc/passwd /etc/group DESTINATION "${root}/etc")

execute_process(COMMAND id -u OUTPUT_VARIABLE uid
                OUTPUT_STRIP_TRAILING_WHITESPACE)
# Named without its folder, the entry is looked up in the root's tmpfiles.d
# folders, as at boot.
get_filename_component(tmpfiles_name "${TMPFILES}" NAME)
function(apply_tmpfiles)
  execute_process(
    COMMAND systemd-tmpfiles --root=${root} --create ${tmpfiles_name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # Without root the group cannot be given; the files are still laid out.
  if(uid STREQUAL "0" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "systemd-tmpfiles failed (${rc}): ${out}")
  endif()
endfunction()

# stat_of(<path> <out var>): the octal mode and the group name.
function(stat_of path out)
  execute_process(COMMAND stat -c "%a %G" "${path}"
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

apply_tmpfiles()
if(NOT EXISTS "${installed}")
  message(FATAL_ERROR "no configuration at ${installed}")
endif()
file(READ "${installed}" first)
file(READ "${DEFAULT_CONFIG}" expected)
if(NOT first STREQUAL expected)
  message(FATAL_ERROR "installed configuration differs from ${DEFAULT_CONFIG}")
endif()
if(uid STREQUAL "0")
  stat_of("${config_dir}" dir_stat)
  stat_of("${installed}" file_stat)
  if(NOT dir_stat STREQUAL "2775 ${GROUP}" OR NOT file_stat STREQUAL "664 ${GROUP}")
    message(FATAL_ERROR "Config/ is '${dir_stat}', config.xml '${file_stat}'; expected 2775 and 664, group ${GROUP}")
  endif()
endif()

# A save leaves the file with the mode the old one had; a hand edit may not.
file(WRITE "${installed}" "<BoardDriver><Global><port Karnum=\"1\" /></Global></BoardDriver>\n")
file(CHMOD "${installed}" PERMISSIONS OWNER_READ OWNER_WRITE)
apply_tmpfiles()
file(READ "${installed}" second)
if(NOT second MATCHES "Karnum=\"1\"")
  message(FATAL_ERROR "applying the entry again overwrote the existing configuration")
endif()
if(uid STREQUAL "0")
  stat_of("${installed}" file_stat)
  if(NOT file_stat STREQUAL "664 ${GROUP}")
    message(FATAL_ERROR "config.xml is '${file_stat}' after the second run; expected 664, group ${GROUP}")
  endif()
endif()
file(REMOVE_RECURSE "${root}")
