# orvik_bootstrap messages, English.
# Progress titles end in "... " in this file; the trailing blank is not part of
# the value, so the "Ok" that completes such a line follows the dots directly.

## Program

help_instruction = Try "orvik_bootstrap --help" for more information.
support_address = Report bugs to <bugs@orvik.example>.
orvik-bootstrap_description = orvik-bootstrap: creates a new ORVIK database cluster

## Errors

error_params_not_valid_authmethod = '{$method}' is not a valid value for AuthMethod.
error_params_not_valid_locale_provider = '{$provider}' is not a valid value for locale provider.
error_params_range = Possible value should be in range {$min} to {$max}
error_params_password = password prompt and password file cannot be specified together
error_params_auth = Invalid authentication method {$name} for {$connection} connections
error_params_password_required = Must specify a password for the superuser to enable {$name} authentication
error_params_wal_seg_size = argument of --wal-segsize must be a power of 2 between 1 and 1024
error_params_root_user = Please log in (using, e.g., "su") as the (unprivileged) user that will own the server process.
error_params_username = Superuser name "{$name}" is disallowed; role names cannot begin with "{$prefix}"
error_params_username_reserved = Superuser name "{$name}" is disallowed; the server reserves it
error_params_username_characters = Superuser name "{$name}" is disallowed; it must not contain a line break, any of the characters " $ ' \ or any of -- /* */
error_params_username_long = Superuser name "{$name}" is disallowed; it must not be longer than 63 bytes
error_params_encoding = Encoding "{$name}" is not allowed as a server-side encoding.
    Rerun {$progname} with a different locale selection.
error_params_encoding_change = Encoding "{$name}" implied by locale is not allowed as a server-side encoding.
    The default database encoding will be set to "UTF-8" instead.
error_params_encoding_unknown = Unknown encoding "{$name}".
error_params_encoding_icu = The encoding you selected ({$name}) is not supported with the ICU provider.
    Rerun {$progname} and either do not specify an encoding explicitly, or choose a matching combination.
error_params_text_search = Specified text search configuration "{$name}" might not match locale "{$locale}"
error_cannot_read_folder = Could not access directory
error_cannot_get_current_directory = Could not identify current directory
error_file_not_exists = File "{$name}" does not exist or there are no permissions
error_orvik_version = The program {$orvik} ({$orvik_version}) was found by {$path}
    but was not the same version as {$progname} ({$bootstrap_version}).
    Check your installation.
error_cannot_get_effective_user = The effective user does not exist!
error_wrong_install = File "{$name}" is not a regular file or does not exist.
    This might mean you have a corrupted installation or identified
    the wrong directory with the invocation option -L.
error_password_not_equal = Passwords didn't match.
error_create_directory = Could not create directory "{$path}"
error_file_instead_of_directory = File with name "{$path}" already exists.
error_create_directory_dot = Directory "{$path}" exists but is not empty.
    It contains a dot-prefixed/invisible file, perhaps due to it being a mount point.
error_create_directory_mount = Directory "{$path}" exists but is not empty.
    It contains a lost+found directory, perhaps due to it being a mount point.
error_create_data_directory_not_empty = Directory "{$path}" exists but is not empty.
    If you want to create a new database system, either remove or empty
    the directory "{$path}" or run {$progname}
    with a value of argument -D other than "{$path}".
error_create_wal_directory_not_empty = Directory "{$path}" exists but is not empty.
    If you want to store the WAL there, either remove or empty
    the directory "{$path}" or run {$progname}
    with a value of argument -D other than "{$path}".
error_remove_orvikdata = Failed to remove data directory: {$error}
error_remove_orvikdata_content = Failed to remove contents of data directory: {$error}
error_remove_wal = Failed to remove WAL directory: {$error}
error_remove_wal_content = Failed to remove contents of WAL directory: {$error}
error_wrong_bki_version = Input file "{$bki}" does not belong to ORVIK {$version}
    Check your installation or specify the correct path using the option -L.
error_close_backend = Close backend failed {$exitcode}
error_call_backend = Call backend failed {$exitcode}
error_params_locale = Locale string is invalid.
error_params_locale_api = setlocale() failed
error_cant_get_backend_stdin = Cannot connect to a backend
error_icu_locale = --icu-locale cannot be specified unless locale provider "icu" is chosen
error_icu_locale_must_be = ICU locale must be specified
error_icu_locale_invalid = --icu-locale "{$name}" is not a valid ICU locale name.
    An ICU locale name consists only of letters, digits and the characters "-", "_", "@", "=", ";" and ".", as in "de-DE" or "de@collation=phonebook".
error_directory_in_use = Directory "{$path}" is in use by another run of orvik_bootstrap.
    Wait until that run has ended, or choose another directory.
error_password_nul = The superuser password must not contain a NUL byte.
error_password_file_too_long = The first line of the password file "{$path}" is longer than {$limit} bytes.
error_wal_dir_is_data_dir = The WAL directory "{$wal}" is the data directory "{$data}".
    Choose a WAL directory outside the data directory, or leave out -X to keep the WAL in its pg_wal subdirectory.
error_wal_dir_inside_data_dir = The WAL directory "{$wal}" lies inside the data directory "{$data}".
    Choose a WAL directory outside the data directory, or leave out -X to keep the WAL in its pg_wal subdirectory.
error_data_dir_inside_wal_dir = The data directory "{$data}" lies inside the WAL directory "{$wal}".
    Choose a WAL directory outside the data directory, or leave out -X to keep the WAL in its pg_wal subdirectory.
error_server_run_boot = The server's bootstrap run (--boot) failed: {$how}
error_server_run_single = The server's single-user run (--single) failed: {$how}
error_server_not_found = The server program "{$path}", looked for beside {$progname}, cannot be used: {$error}
    Check your installation.
error_io_access = Could not access "{$path}": {$error}
error_io_create_directory = Could not create directory "{$path}": {$error}
error_io_create_file = Could not create file "{$path}": {$error}
error_io_open = Could not open file "{$path}" for reading: {$error}
error_io_read = Could not read file "{$path}": {$error}
error_io_write = Could not write file "{$path}": {$error}
error_io_permissions = Could not change permissions of "{$path}": {$error}
error_io_link = Could not create symbolic link "{$path}": {$error}
error_io_run = Could not run "{$path}": {$error}
error_io_sync = Could not sync "{$path}" to disk: {$error}

## Warnings

warning_nocleanup = Running in no-clean mode.  Mistakes will not be cleaned up.
warning_nocleanup_orvikdata = Data directory "{$path}" not removed at user's request
warning_nocleanup_waldir = WAL directory "{$path}" not removed at user's request
warning_auth_trust =
    {"#"} CAUTION: Configuring the system for local "trust" authentication
    {"#"} allows any local user to connect as any ORVIK user, including
    {"#"} the database superuser.  If you do not trust all your local users,
    {"#"} use another authentication method.
warning_sync = Sync to disk skipped. The data directory might become corrupt if the operating system crashes.

## Removal notices

info_remove_orvikdata = Removing data directory "{$path}"
info_remove_orvikdata_content = Removing contents of data directory "{$path}"
info_remove_waldata = Removing WAL directory "{$path}"
info_remove_waldata_content = Removing contents of WAL directory "{$path}"

## Disk sync

log_start_sync_data = syncing data to disk ... 

## Environment

trace_no_environment_variable = Environment variable {$name} not found

## Owner

information_about_owner = The files belonging to this database system will be owned by user "{$username}".
    This user must also own the server process.

## Progress and information

print_one_locale = The database cluster will be initialized with locale "{$name}"
print_many_locales = The database cluster will be initialized with locales
    COLLATE:  {$collate}
    CTYPE:    {$ctype}
    MESSAGES: {$messages}
    MONETARY: {$monetary}
    NUMERIC:  {$numeric}
    TIME:     {$time}
print_text_search = The default text search configuration will be set to "{$name}".
print_data_checksums_enabled = Data page checksums are enabled.
print_data_checksums_disabled = Data page checksums are disabled.
print_ask_password = Enter new superuser password:
print_repeat_password = Enter it again:
print_start_create_data_directory = Creating directory {$file} ... 
print_fix_permissions = Fixing permissions on existing directory {$file} ... 
print_create_subdirs = Creating subdirectories ... 
print_start_detect_memory = Selecting dynamic shared memory implementation ... 
print_select_max_connections = Selecting default max_connections ... 
print_select_shared_buffers = Selecting default shared_buffers ... 
print_select_time_zone = Selecting default time zone ... 
print_dont_edit1 = {"#"} Do not edit this file manually!
print_dont_edit2 = {"#"} It will be overwritten by the ALTER SYSTEM command.
print_start_bootstrap = Running bootstrap script ... 
print_post_bootstrap = Performing post-bootstrap initialization ... 
print_success = Success. You can now start the database server using:
    {$cmd}
print_creating_configs = Creating configuration files ... 

## Words used inside other messages

server_exit_status = exit status {$code}
server_signal = ended by signal {$number} ({$signal})
server_input_unread = exit status 0 before it had read all of its input
logfile = logfile
unknown = unknown
