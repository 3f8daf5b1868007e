# What a deployment chooses. The values reach the code through runtime/settings.h and no other way.

# Stores `text` in `variable` as the inside of a C string literal.
function(quorin_escape variable text)
  string(REGEX REPLACE "([\\\\\"?])" "\\\\\\1" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Declares a setting. With LENGTH it must have exactly that many characters; one that is empty by
# default may also stay empty.
function(quorin_setting name default help)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "LENGTH" "")
  set(${name} "${default}" CACHE STRING "${help}")
  string(LENGTH "${${name}}" length)
  if(arg_LENGTH AND NOT length EQUAL arg_LENGTH AND NOT "${default}${${name}}" STREQUAL "")
    message(FATAL_ERROR "${name} must be ${arg_LENGTH} characters long, but has ${length}.")
  endif()
  quorin_escape(literal "${${name}}")
  set(${name}_LITERAL "${literal}" PARENT_SCOPE)
endfunction()

quorin_setting(QUORIN_DB_PASSPHRASE "qhvn804297" "Passphrase of the call-record store" LENGTH 10)
quorin_setting(QUORIN_SIP_PASSWORD_KEY "Qm72Vok8#95@" "The PBX's key for SIP passwords" LENGTH 12)
quorin_setting(QUORIN_QRCODE_KEY "Pw#38_mzubo#_tav" "Key of login QR codes" LENGTH 16)
quorin_setting(QUORIN_WRAP_KEY "Hb#_ptelmox#_wun" "Key of pbxapp_encrypt_key" LENGTH 16)
quorin_setting(QUORIN_DOWNLOAD_CREDENTIAL "TOVAK:TOVAK" "user:password for downloads" LENGTH 11)
quorin_setting(QUORIN_SESSION_SUFFIX "quorin-session-id-salt" "Mixed into session ids" LENGTH 22)
quorin_setting(QUORIN_RELAY_URL "" "Whole address of the relay directory")
quorin_setting(QUORIN_RELAY_TEST_URL "" "Whole address of the relay's test directory")
quorin_setting(QUORIN_RELAY_SIGNING_TEXT "" "Signs requests to the relay directory" LENGTH 19)
quorin_setting(QUORIN_RELAY_PUBLIC_KEY_FILE "" "PEM file of the relay's public key; compiled in")
quorin_setting(QUORIN_CA_FILE "" "Certificates that HTTPS trusts; empty for the system's")

if(QUORIN_RELAY_PUBLIC_KEY_FILE)
  if(NOT EXISTS "${QUORIN_RELAY_PUBLIC_KEY_FILE}")
    message(FATAL_ERROR "QUORIN_RELAY_PUBLIC_KEY_FILE: no file ${QUORIN_RELAY_PUBLIC_KEY_FILE}.")
  endif()
  file(READ "${QUORIN_RELAY_PUBLIC_KEY_FILE}" relay_public_key)
  if(NOT relay_public_key MATCHES "-----BEGIN PUBLIC KEY-----" OR relay_public_key MATCHES "PRIVATE")
    message(FATAL_ERROR "QUORIN_RELAY_PUBLIC_KEY_FILE must hold a public key in PEM form, alone.")
  endif()
  quorin_escape(QUORIN_RELAY_PUBLIC_KEY_LITERAL "${relay_public_key}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUORIN_RELAY_PUBLIC_KEY_FILE}")
endif()

configure_file(${PROJECT_SOURCE_DIR}/runtime/settings.h.in
               ${PROJECT_BINARY_DIR}/generated/runtime/settings.h @ONLY)
