# Points the relay settings at the stand-in relay, and makes the keys that the two then share.

# Below the range from which the system hands out ports, so that no other test holds one by chance.
set(STANDIN_DIRECTORY_PORT 11443)
set(STANDIN_TEST_DIRECTORY_PORT 11444)
set(STANDIN_KEYS ${PROJECT_BINARY_DIR}/standin-keys)

find_program(OPENSSL_PROGRAM openssl REQUIRED)

# Makes `file` with the openssl command that follows. One that is there stays, since a new relay
# key would rebuild the library.
function(standin_key file)
  if(EXISTS ${STANDIN_KEYS}/${file})
    return()
  endif()
  file(MAKE_DIRECTORY ${STANDIN_KEYS})
  execute_process(COMMAND ${OPENSSL_PROGRAM} ${ARGN} -out ${file}.new
                  WORKING_DIRECTORY ${STANDIN_KEYS} RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "Can't make ${STANDIN_KEYS}/${file}: ${errors}")
  endif()
  file(RENAME ${STANDIN_KEYS}/${file}.new ${STANDIN_KEYS}/${file})
endfunction()

standin_key(relay.key genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024)
standin_key(relay.pub pkey -in relay.key -pubout)

# Two certificates for loopback that are alike, but for the library trusting only the first.
foreach(name trusted untrusted)
  standin_key(${name}.key genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256)
  standin_key(${name}.crt req -x509 -key ${name}.key -days 7300 -subj "/CN=Quorin ${name} stand-in"
              -addext subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost)
endforeach()

# A value that was given stays, so that a sanitizer build can be tried against a real relay.
macro(point_at_standin setting value)
  if("$CACHE{${setting}}" STREQUAL "")
    set(${setting} ${value})
  else()
    message(WARNING "${setting} is given, so the tests that need the stand-in relay may fail.")
  endif()
endmacro()

point_at_standin(QUORIN_RELAY_URL https://127.0.0.1:${STANDIN_DIRECTORY_PORT}/api/v2/quorin)
point_at_standin(QUORIN_RELAY_TEST_URL
                 https://127.0.0.1:${STANDIN_TEST_DIRECTORY_PORT}/api/v2/quorin)
point_at_standin(QUORIN_RELAY_SIGNING_TEXT standin-relay-signs)
point_at_standin(QUORIN_RELAY_PUBLIC_KEY_FILE ${STANDIN_KEYS}/relay.pub)
point_at_standin(QUORIN_CA_FILE ${STANDIN_KEYS}/trusted.crt)

configure_file(${PROJECT_SOURCE_DIR}/standin/keys.h.in
               ${PROJECT_BINARY_DIR}/generated/standin/keys.h @ONLY)
