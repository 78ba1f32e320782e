# Run by CPack once it has made the package (CPACK_POST_BUILD_SCRIPTS):
# repack-deb.sh takes the folders every system has off the package's own and
# counts its Installed-Size from its files.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND sh "${CPACK_VELTRIN_REPACK}" "${package}" "${package}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
