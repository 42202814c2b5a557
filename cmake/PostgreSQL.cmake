# The one lookup of PostgreSQL for the whole build. The server's own package
# directory is tried before PATH; -DPG_CONFIG=... names another pg_config.
# Configuration stops unless it belongs to PostgreSQL 15.
#
# Sets:
#   PG_CONFIG             the pg_config used
#   PG_VERSION            its full version, e.g. 15.10
#   PG_BINDIR, PG_PKGLIBDIR, PG_SHAREDIR
#                         the server's executables, loadable modules and share files
#   PG_INCLUDEDIR_SERVER  the server's headers, for extension code
#   PG_LIBPQ_INCLUDEDIR   libpq-fe.h
#   PG_LIBPQ_LIBDIR       libpq itself
# Targets:
#   PostgreSQL::server_headers  include directory of the server's headers
#   PostgreSQL::libpq           the client library with its headers

set(PG_REQUIRED_MAJOR 15)

find_program(PG_CONFIG pg_config PATHS /usr/lib/postgresql/${PG_REQUIRED_MAJOR}/bin NO_DEFAULT_PATH)
find_program(PG_CONFIG pg_config)
if(NOT PG_CONFIG)
  message(FATAL_ERROR "pg_config of PostgreSQL ${PG_REQUIRED_MAJOR} not found: install postgresql-server-dev-"
                      "${PG_REQUIRED_MAJOR}, or name it with -DPG_CONFIG=/path/to/pg_config")
endif()

execute_process(COMMAND ${PG_CONFIG} --version OUTPUT_VARIABLE pg_version_line
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE pg_config_status)
if(NOT pg_config_status EQUAL 0 OR NOT pg_version_line MATCHES "^PostgreSQL ([0-9]+)(\\.[0-9]+)?")
  message(FATAL_ERROR "${PG_CONFIG} does not tell its PostgreSQL version (it answered \"${pg_version_line}\")")
endif()
set(PG_VERSION "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
if(NOT CMAKE_MATCH_1 EQUAL PG_REQUIRED_MAJOR)
  message(FATAL_ERROR "PostgreSQL ${PG_REQUIRED_MAJOR} is required, but ${PG_CONFIG} is PostgreSQL ${PG_VERSION}: "
                      "name the pg_config of a PostgreSQL ${PG_REQUIRED_MAJOR} installation with "
                      "-DPG_CONFIG=/path/to/pg_config")
endif()

foreach(what bindir pkglibdir sharedir includedir-server includedir libdir)
  execute_process(COMMAND ${PG_CONFIG} --${what} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(TOUPPER "${what}" upper)
  string(REPLACE "-" "_" upper "${upper}")
  set(pg_${upper} "${value}")
endforeach()
set(PG_BINDIR "${pg_BINDIR}")
set(PG_PKGLIBDIR "${pg_PKGLIBDIR}")
set(PG_SHAREDIR "${pg_SHAREDIR}")
set(PG_INCLUDEDIR_SERVER "${pg_INCLUDEDIR_SERVER}")
set(PG_LIBPQ_INCLUDEDIR "${pg_INCLUDEDIR}")
set(PG_LIBPQ_LIBDIR "${pg_LIBDIR}")

if(NOT EXISTS "${PG_INCLUDEDIR_SERVER}/postgres.h")
  message(FATAL_ERROR "the server headers of PostgreSQL ${PG_VERSION} are missing in ${PG_INCLUDEDIR_SERVER}: "
                      "install postgresql-server-dev-${PG_REQUIRED_MAJOR}")
endif()
find_library(PG_LIBPQ_LIBRARY pq PATHS "${PG_LIBPQ_LIBDIR}" NO_DEFAULT_PATH)
find_library(PG_LIBPQ_LIBRARY pq)
if(NOT PG_LIBPQ_LIBRARY OR NOT EXISTS "${PG_LIBPQ_INCLUDEDIR}/libpq-fe.h")
  message(FATAL_ERROR "libpq and its headers not found next to ${PG_CONFIG}: install libpq-dev")
endif()

add_library(PostgreSQL::server_headers INTERFACE IMPORTED)
set_target_properties(PostgreSQL::server_headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${PG_INCLUDEDIR_SERVER}")
add_library(PostgreSQL::libpq UNKNOWN IMPORTED)
set_target_properties(PostgreSQL::libpq PROPERTIES IMPORTED_LOCATION "${PG_LIBPQ_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${PG_LIBPQ_INCLUDEDIR}")
message(STATUS "PostgreSQL ${PG_VERSION}: ${PG_CONFIG}")
