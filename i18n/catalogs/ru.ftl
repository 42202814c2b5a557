# orvik_bootstrap messages, Russian.
# Progress titles end in "... " in this file; the trailing blank is not part of
# the value, so the "Ok" that completes such a line follows the dots directly.

## Program

help_instruction = Попробуйте "orvik_bootstrap --help" для получения дополнительной информации.
support_address = Об ошибках сообщайте по адресу <bugs@orvik.example>.
orvik-bootstrap_description = orvik-bootstrap: creates a new ORVIK database cluster

## Errors

error_params_not_valid_authmethod = '{$method}' не является допустимым значением для AuthMethod.
error_params_not_valid_locale_provider = '{$provider}' не является допустимым значением для провайдера локали.
error_params_range = Допустимое значение должно быть в диапазоне {$min} to {$max}
error_params_password = запрос пароля и файл пароля нельзя указывать одновременно
error_params_auth = Недопустимый метод аутентификации {$name} для подключений {$connection}
error_params_password_required = Необходимо указать пароль суперпользователя, чтобы включить аутентификацию {$name}
error_params_wal_seg_size = аргумент --wal-segsize должен быть степенью 2 от 1 до 1024
error_params_root_user = Войдите в систему (например, с помощью "su") под (непривилегированным) пользователем, который будет владельцем серверного процесса.
error_params_username = Имя суперпользователя "{$name}" недопустимо; имена ролей не могут начинаться с "{$prefix}"
error_params_username_reserved = Имя суперпользователя "{$name}" недопустимо; оно зарезервировано сервером
error_params_username_characters = Имя суперпользователя "{$name}" недопустимо; оно не должно содержать перевод строки, символы " $ ' \ и сочетания -- /* */
error_params_username_long = Имя суперпользователя "{$name}" недопустимо; оно не должно быть длиннее 63 байт
error_params_encoding = Кодировка "{$name}" недопустима в качестве серверной кодировки.
    Перезапустите {$progname}, выбрав другую локаль.
error_params_encoding_change = Кодировка "{$name}", определяемая локалью, недопустима в качестве серверной кодировки.
    Вместо нее кодировкой базы данных по умолчанию будет установлена "UTF-8".
error_params_encoding_unknown = Неизвестная кодировка "{$name}".
error_params_encoding_icu = Выбранная вами кодировка ({$name}) не поддерживается провайдером ICU.
    Перезапустите {$progname} и либо не указывайте кодировку явно, либо выберите подходящее сочетание.
error_params_text_search = Указанная конфигурация текстового поиска "{$name}" может не соответствовать локали "{$locale}"
error_cannot_read_folder = Нет доступа к каталогу
error_cannot_get_current_directory = Не удалось определить текущий каталог
error_file_not_exists = Файл "{$name}" не существует или нет прав доступа к нему
error_orvik_version = Программа {$orvik} ({$orvik_version}) найдена по пути {$path},
    но ее версия отличается от версии {$progname} ({$bootstrap_version}).
    Проверьте установку.
error_cannot_get_effective_user = Действующий пользователь не существует!
error_wrong_install = Файл "{$name}" не является обычным файлом или не существует.
    Это может означать, что установка повреждена или
    с помощью параметра вызова -L указан неверный каталог.
error_password_not_equal = Пароли не совпадают.
error_create_directory = Не удалось создать каталог "{$path}"
error_file_instead_of_directory = Файл с именем "{$path}" уже существует.
error_create_directory_dot = Каталог "{$path}" существует, но он не пуст.
    Он содержит скрытый файл (имя которого начинается с точки), возможно, потому что это точка монтирования.
error_create_directory_mount = Каталог "{$path}" существует, но он не пуст.
    Он содержит каталог lost+found, возможно, потому что это точка монтирования.
error_create_data_directory_not_empty = Каталог "{$path}" существует, но он не пуст.
    Если вы хотите создать новую систему баз данных, удалите или очистите
    каталог "{$path}" либо запустите {$progname}
    со значением аргумента -D, отличным от "{$path}".
error_create_wal_directory_not_empty = Каталог "{$path}" существует, но он не пуст.
    Если вы хотите хранить в нем WAL, удалите или очистите
    каталог "{$path}" либо запустите {$progname}
    со значением аргумента -D, отличным от "{$path}".
error_remove_orvikdata = Не удалось удалить каталог данных: {$error}
error_remove_orvikdata_content = Не удалось удалить содержимое каталога данных: {$error}
error_remove_wal = Не удалось удалить каталог WAL: {$error}
error_remove_wal_content = Не удалось удалить содержимое каталога WAL: {$error}
error_wrong_bki_version = Входной файл "{$bki}" не относится к ORVIK {$version}
    Проверьте установку или укажите правильный путь с помощью параметра -L.
error_close_backend = Не удалось закрыть backend {$exitcode}
error_call_backend = Ошибка вызова backend {$exitcode}
error_params_locale = Недопустимая строка локали.
error_params_locale_api = Ошибка setlocale()
error_cant_get_backend_stdin = Не удалось подключиться к backend
error_icu_locale = --icu-locale можно указывать, только если выбран провайдер локали "icu"
error_icu_locale_must_be = ICU locale must be specified
error_icu_locale_invalid = --icu-locale "{$name}" не является допустимым именем локали ICU.
    Имя локали ICU состоит только из букв, цифр и символов "-", "_", "@", "=", ";" и ".", например "de-DE" или "de@collation=phonebook".
error_directory_in_use = Каталог "{$path}" используется другим запуском orvik_bootstrap.
    Дождитесь завершения этого запуска или выберите другой каталог.
error_password_nul = Пароль суперпользователя не должен содержать байт NUL.
error_password_file_too_long = Первая строка файла пароля "{$path}" длиннее {$limit} байт.
error_wal_dir_is_data_dir = Каталог WAL "{$wal}" совпадает с каталогом данных "{$data}".
    Выберите каталог WAL вне каталога данных или не указывайте -X, чтобы WAL хранился в его подкаталоге pg_wal.
error_wal_dir_inside_data_dir = Каталог WAL "{$wal}" находится внутри каталога данных "{$data}".
    Выберите каталог WAL вне каталога данных или не указывайте -X, чтобы WAL хранился в его подкаталоге pg_wal.
error_data_dir_inside_wal_dir = Каталог данных "{$data}" находится внутри каталога WAL "{$wal}".
    Выберите каталог WAL вне каталога данных или не указывайте -X, чтобы WAL хранился в его подкаталоге pg_wal.
error_server_run_boot = Запуск сервера для начальной загрузки (--boot) завершился ошибкой: {$how}
error_server_run_single = Запуск сервера в однопользовательском режиме (--single) завершился ошибкой: {$how}
error_server_not_found = Программу сервера "{$path}", которую искали рядом с {$progname}, нельзя использовать: {$error}
    Проверьте установку.
error_io_access = Нет доступа к "{$path}": {$error}
error_io_create_directory = Не удалось создать каталог "{$path}": {$error}
error_io_create_file = Не удалось создать файл "{$path}": {$error}
error_io_open = Не удалось открыть для чтения файл "{$path}": {$error}
error_io_read = Не удалось прочитать файл "{$path}": {$error}
error_io_write = Не удалось записать файл "{$path}": {$error}
error_io_permissions = Не удалось изменить права доступа к "{$path}": {$error}
error_io_link = Не удалось создать символическую ссылку "{$path}": {$error}
error_io_run = Не удалось запустить "{$path}": {$error}
error_io_sync = Не удалось сбросить на диск "{$path}": {$error}

## Warnings

warning_nocleanup = Работа в режиме без очистки.  Последствия ошибок не будут устранены.
warning_nocleanup_orvikdata = Каталог данных "{$path}" не удален по запросу пользователя
warning_nocleanup_waldir = Каталог WAL "{$path}" не удален по запросу пользователя
warning_auth_trust =
    {"#"} ВНИМАНИЕ: в системе настраивается локальная аутентификация "trust",
    {"#"} которая позволяет любому локальному пользователю подключаться как любой пользователь ORVIK,
    {"#"} включая суперпользователя базы данных.  Если вы не доверяете всем локальным пользователям,
    {"#"} используйте другой метод аутентификации.
warning_sync = Синхронизация на диск пропущена. Каталог с данными может быть поврежден в случае сбоя операционной системы.

## Removal notices

info_remove_orvikdata = Удаление каталога данных "{$path}"
info_remove_orvikdata_content = Удаление содержимого каталога данных "{$path}"
info_remove_waldata = Удаление каталога WAL "{$path}"
info_remove_waldata_content = Удаление содержимого каталога WAL "{$path}"

## Disk sync

log_start_sync_data = синхронизация данных с диском ... 

## Environment

trace_no_environment_variable = Переменная окружения {$name} не найдена

## Owner

information_about_owner = Файлы этой системы баз данных будут принадлежать пользователю "{$username}".
    Этот пользователь также должен быть владельцем серверного процесса.

## Progress and information

print_one_locale = Кластер баз данных будет инициализирован с локалью "{$name}"
print_many_locales = Кластер баз данных будет инициализирован со следующими локалями
    COLLATE:  {$collate}
    CTYPE:    {$ctype}
    MESSAGES: {$messages}
    MONETARY: {$monetary}
    NUMERIC:  {$numeric}
    TIME:     {$time}
print_text_search = Конфигурация текстового поиска по умолчанию будет установлена в "{$name}".
print_data_checksums_enabled = Контрольные суммы страниц данных включены.
print_data_checksums_disabled = Контрольные суммы страниц данных отключены.
print_ask_password = Введите новый пароль суперпользователя:
print_repeat_password = Повторите его:
print_start_create_data_directory = Создание каталога {$file} ... 
print_fix_permissions = Исправление прав доступа к существующему каталогу {$file} ... 
print_create_subdirs = Создание подкаталогов ... 
print_start_detect_memory = Выбор реализации dynamic shared memory ... 
print_select_max_connections = Выбор значения max_connections по умолчанию ... 
print_select_shared_buffers = Выбор значения shared_buffers по умолчанию ... 
print_select_time_zone = Выбор time zone по умолчанию ... 
print_dont_edit1 = {"#"} Не редактируйте этот файл вручную!
print_dont_edit2 = {"#"} Он будет перезаписан командой ALTER SYSTEM.
print_start_bootstrap = Выполнение скрипта начальной загрузки ... 
print_post_bootstrap = Выполнение инициализации после начальной загрузки ... 
print_success = Готово. Теперь вы можете запустить сервер баз данных командой:
    {$cmd}
print_creating_configs = Создание файлов конфигурации ... 

## Words used inside other messages

server_exit_status = код выхода {$code}
server_signal = прерван сигналом {$number} ({$signal})
server_input_unread = код выхода 0 до того, как были прочитаны все входные данные
logfile = лог файл
unknown = неизвестен
