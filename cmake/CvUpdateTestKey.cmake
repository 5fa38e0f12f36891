# The update test's own release key and the settings of the programs it updates (tests/e2e):
# a fresh minisign key without a password in DIR, and DIR/generated/config/update_settings.hpp
# for releases that look for updates at ENDPOINT and trust that key. A key made for one build
# folder is never a release key: its secret half stays in that folder, beside the test.
# cmake -DDIR=<folder> -DENDPOINT=<https URL> -DTEMPLATE=<update_settings.hpp.in> -P CvUpdateTestKey.cmake
file(MAKE_DIRECTORY "${DIR}/generated/config")
file(REMOVE "${DIR}/minisign.pub" "${DIR}/minisign.key")
execute_process(COMMAND minisign -G -W -p "${DIR}/minisign.pub" -s "${DIR}/minisign.key"
                RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE why)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "minisign could not make the update test's key: ${why}")
endif()
execute_process(COMMAND base64 -w0 "${DIR}/minisign.pub" OUTPUT_VARIABLE CV_UPDATE_PUBKEY RESULT_VARIABLE encoded)
if(NOT encoded EQUAL 0)
  message(FATAL_ERROR "base64 could not read ${DIR}/minisign.pub")
endif()
set(CV_UPDATE_ENDPOINT_COUNT 1)
set(CV_UPDATE_ENDPOINTS_CXX "\"${ENDPOINT}\"")
configure_file("${TEMPLATE}" "${DIR}/generated/config/update_settings.hpp" @ONLY)
