// The built-in parameter table of the three programs: one definition string per row,
// "NAME;TYPE;RANGE;DEFAULT;". Row codes follow table order (CRC 4.., LRC 27.., daemon 54..).
#include "runtime/ConfigurationManager.h"

namespace zorv {

// Each row has four fields, and every one, the default included, ends in a semicolon, so no field
// may contain one. The row code is the index plus 4: CRC.SAVE_RESTORE_TIMEOUT at index 11 has code
// 15, and the 23 rows end at 26. Inserting or removing a row shifts the codes of all rows after
// it, in the two tables below as well. A lost comma does the same, because C++ joins neighbouring
// literals into one row. The eight log level names stand in the order of the logger's severities 0
// to 7, so ОШИБКА, the third, matches SEVERITY_ERROR = 2.
const char* const ConfigurationManager::m_pszParametersDefinition_crc[] = {
    "CRC.LOG_LEVEL_CONSOLE;Перечислимый;НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2;ОШИБКА;",  // 4
    "CRC.LOG_LEVEL_FILE;Перечислимый;НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2;ОШИБКА;",  // 5
    "CRC.STATISTICS_LEVEL;Перечислимый;ПОДРОБНО|ИТОГ|НЕТ;НЕТ;",  // 6
    "CRC.USE_HEARTBEATS;Логический;ДА|НЕТ;ДА;",  // 7
    "CRC.READ_TRANSPORT_QUEUE_TIMEOUT;Целочисленный;100 - 10000;1000;",  // 8
    "CRC.PENDING_FED_DATA_TIMEOUT;Целочисленный;1000 - 10000;10000;",  // 9
    "CRC.CHECK_INTEGRITY_PERIOD;Целочисленный;1000 - 60000;10000;",  // 10
    "CRC.DEFAULT_RESIGN_ACTION;Перечислимый;UNCONDITIONALLY_DIVEST_ATTRIBUTES|DELETE_OBJECTS|CANCEL_PENDING_OWNERSHIP_ACQUISITIONS|DELETE_OBJECTS_THEN_DIVEST|CANCEL_THEN_DELETE_THEN_DIVEST|NO_ACTION;DELETE_OBJECTS;",  // 11
    "CRC.TRANSPORT_ADDRESMAP_TIMEOUT;Целочисленный;0 - 1000;0;",  // 12
    "CRC.TRANSPORT_USE_MLOCK;Логический;ДА|НЕТ;НЕТ;",  // 13
    "CRC.TRANSPORT_FILTER_SIGNALS;Логический;ДА|НЕТ;ДА;",  // 14
    "CRC.SAVE_RESTORE_TIMEOUT;Целочисленный;0 - 600000;60000;",  // 15
    "CRC.SAVE_RESTORE_PATH;Строковый;Допустимый в файловой системе путь;<Пустая строка>;",  // 16
    "CRC.SUPPORT_MOM;Логический;ДА|НЕТ;НЕТ;",  // 17
    "CRC.FOM_MODULE_DATA_REQUEST;Логический;ДА|НЕТ;НЕТ;",  // 18
    "CRC.FEDERATE_INFO_BROADCAST;Логический;ДА|НЕТ;НЕТ;",  // 19
    "CRC.TRANSPORT_KILL_ON_DEADLOCK;Логический;ДА|НЕТ;ДА;",  // 20
    "CRC.TRANSPORT_DEADLOCK_TIMEOUT;Целочисленный;0 - 600000;10000;",  // 21
    "CRC.TRANSPORT_KILL_SLOW_READERS;Логический;ДА|НЕТ;ДА;",  // 22
    "CRC.TRANSPORT_PENDING_MESSAGES_LIMIT;Целочисленный;0 - 100000;500;",  // 23
    "CRC.TRANSPORT_SLOW_READER_TIMEOUT;Целочисленный;0 - 600000;1000;",  // 24
    "CRC.NETWORK_SEND_ATTEMPTS;Целочисленный;1 - 10000;5;",  // 25
    "CRC.NETWORK_SEND_TIMEOUT;Целочисленный;100 - 10000;1000;",  // 26
};

// Codes continue from the CRC table: index plus 27, so LRC.FOM_SCHEMA_LOCATION at index 16 has
// code 43. A name's prefix does not tell its table, since the RTI_SERVICES rows are kept here
// among the LRC ones. Range ends count as allowed values: LRC.HEARTBEAT_INTERVAL has the default
// 5000 in 1000 - 5000, and a default moved outside its own range would contradict its row. An
// upper bound may be the word MAXINT instead of digits, as in LRC.TRANSPORT_CRC_WAIT_TIMEOUT. An
// empty default is spelled <Пустая строка>, which keeps the fourth field from being blank.
const char* const ConfigurationManager::m_pszParametersDefinition_lrc[] = {
    "LRC.LOG_LEVEL_CONSOLE;Перечислимый;НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2;ОШИБКА;",  // 27
    "LRC.LOG_LEVEL_FILE;Перечислимый;НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2;ОШИБКА;",  // 28
    "LRC.STATISTICS_LEVEL;Перечислимый;ПОДРОБНО|ИТОГ|НЕТ;НЕТ;",  // 29
    "LRC.HEARTBEAT_INTERVAL;Целочисленный;1000 - 5000;5000;",  // 30
    "LRC.USE_HEARTBEATS;Логический;ДА|НЕТ;ДА;",  // 31
    "RTI_SERVICES.USE_DDM;Логический;ДА|НЕТ;НЕТ;",  // 32
    "LRC.PENDING_CRC_DATA_TIMEOUT;Целочисленный;1000 - 10000;10000;",  // 33
    "LRC.READ_TRANSPORT_QUEUE_TIMEOUT;Целочисленный;100 - 10000;1000;",  // 34
    "LRC.PRIORITY_SCHEME;Перечислимый;ПРИОРИТЕТ_ВХОДЯЩИХ|БЕЗ_ПРИОРИТЕТА;ПРИОРИТЕТ_ВХОДЯЩИХ;",  // 35
    "LRC.TREAT_RELIABLE_AS_LOW_LATENCY;Логический;ДА|НЕТ;ДА;",  // 36
    "LRC.TREAT_BEST_EFFORT_AS_BULK_VOLUME;Логический;ДА|НЕТ;ДА;",  // 37
    "LRC.TRANSPORT_ADDRESMAP_TIMEOUT;Целочисленный;0 - 1000;0;",  // 38
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT;Целочисленный;1000 - MAXINT;6000;",  // 39
    "LRC.TRANSPORT_USE_MLOCK;Логический;ДА|НЕТ;НЕТ;",  // 40
    "LRC.TRANSPORT_FILTER_SIGNALS;Логический;ДА|НЕТ;ДА;",  // 41
    "RTI_SERVICES.USE_SAVE_RESTORE;Логический;ДА|НЕТ;НЕТ;",  // 42
    "LRC.FOM_SCHEMA_LOCATION;Строковый;Допустимый в файловой системе путь;<Пустая строка>;",  // 43
    "RTI_SERVICES.USE_UPDATE_RATES;Логический;ДА|НЕТ;НЕТ;",  // 44
    "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT;Логический;ДА|НЕТ;НЕТ;",  // 45
    "RTI_SERVICES.USE_TIME_MANAGEMENT;Логический;ДА|НЕТ;НЕТ;",  // 46
    "LRC.TRANSPORT_KILL_ON_DEADLOCK;Логический;ДА|НЕТ;ДА;",  // 47
    "LRC.TRANSPORT_DEADLOCK_TIMEOUT;Целочисленный;0 - 600000;10000;",  // 48
    "LRC.TRANSPORT_KILL_SLOW_READERS;Логический;ДА|НЕТ;ДА;",  // 49
    "LRC.TRANSPORT_PENDING_MESSAGES_LIMIT;Целочисленный;0 - 100000;500;",  // 50
    "LRC.TRANSPORT_SLOW_READER_TIMEOUT;Целочисленный;0 - 600000;1000;",  // 51
    "LRC.NETWORK_SEND_ATTEMPTS;Целочисленный;1 - 10000;5;",  // 52
    "LRC.NETWORK_SEND_TIMEOUT;Целочисленный;100 - 10000;1000;",  // 53
};

// Codes are the index plus 54, so PDEX.UDP_PAYLOAD_SIZE at index 19 has code 73; the 40 rows end
// at 93. CRC.ADDRESS and TRANSPORT.OWN_ADDRESS belong to this table despite their prefixes. For
// the address rows the range is a sentence for people, not a list or a pair of bounds. The largest
// payload, 65467, equals the smallest UDP send and receive buffer, so raising one limit means
// looking at the other two. The five default ports differ from each other. Like the other two
// tables, this one has no closing null entry, so a loop over it needs the row count.
const char* const ConfigurationManager::m_pszParametersDefinition_pdex[] = {
    "PDEX.LOG_LEVEL_CONSOLE;Перечислимый;НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2;НЕ_ВЫВОДИТЬ;",  // 54
    "PDEX.LOG_LEVEL_FILE;Перечислимый;НЕ_ВЫВОДИТЬ|БЕЗУСЛОВНОЕ|ОШИБКА|ПРЕДУПРЕЖДЕНИЕ|ИНФОРМАЦИОННОЕ|КОНФИГУРАЦИЯ|ОТЛАДКА|ОТЛАДКА_2;ОШИБКА;",  // 55
    "CRC.ADDRESS;IP адрес;Любой допустимый адрес хоста или 0.0.0.0;127.0.0.1;",  // 56
    "PDEX.TCP_PORT_LOW_LATENCY;Целочисленный;1024 - 65535;4000;",  // 57
    "PDEX.TCP_PORT_BULK;Целочисленный;1024 - 65535;4001;",  // 58
    "PDEX.UDP_PORT_LOW_LATENCY;Целочисленный;1024 - 65535;4002;",  // 59
    "PDEX.UDP_PORT_BULK;Целочисленный;1024 - 65535;4003;",  // 60
    "PDEX.MULTICAST_PORT_BULK;Целочисленный;1024 - 65535;4005;",  // 61
    "PDEX.USE_MULTICAST;Логический;ДА|НЕТ;НЕТ;",  // 62
    "PDEX.MULTICAST_BASE_GROUP;IP адрес;Любой допустимый адрес множественного вещания;239.0.0.0;",  // 63
    "PDEX.MULTICAST_MAX_GROUPS_IN_SEND;Целочисленный;1 - MAXINT;3;",  // 64
    "PDEX.MULTICAST_COSTS;Целочисленный;0 - 90;10;",  // 65
    "PDEX.MULTICAST_MAX_GROUPS;Целочисленный;1 - MAXINT;20;",  // 66
    "PDEX.MULTICAST_MEASUREMENT_DURATION;Целочисленный;1 - MAXINT;1000;",  // 67
    "PDEX.MULTICAST_SLEEP_DURATION;Целочисленный;1 - MAXINT;500;",  // 68
    "PDEX.UDP_SEND_BUFFSIZE;Целочисленный;65467 - 500000;100000;",  // 69
    "PDEX.UDP_RECV_BUFFSIZE;Целочисленный;65467 - 500000;200000;",  // 70
    "PDEX.TCP_SEND_BUFFSIZE;Целочисленный;0 - 500000;200000;",  // 71
    "PDEX.TCP_RECV_BUFFSIZE;Целочисленный;0 - 500000;200000;",  // 72
    "PDEX.UDP_PAYLOAD_SIZE;Целочисленный;508 - 65467;65467;",  // 73
    "PDEX.UDP_REASSEMBLY_TIMEOUT;Целочисленный;1 - MAXINT;100;",  // 74
    "PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE;Целочисленный;1 - MAXINT;6;",  // 75
    "PDEX.SOCKET_TIMEOUT;Целочисленный;1 - MAXINT;100;",  // 76
    "PDEX.STATISTICS_LEVEL;Перечислимый;ПОДРОБНО|ИТОГ|НЕТ;НЕТ;",  // 77
    "PDEX.CONNECT_TIMEOUT;Целочисленный;1 - MAXINT;1000;",  // 78
    "PDEX.TCP_SOCKET_TIMEOUT;Целочисленный;10 - MAXINT;1000;",  // 79
    "PDEX.UDP_SOCKET_TIMEOUT;Целочисленный;10 - MAXINT;100;",  // 80
    "PDEX.TCP_SOCKET_ATTEMPTS;Целочисленный;0 - MAXINT;4;",  // 81
    "PDEX.TRANSPORT_ATTEMPTS;Целочисленный;0 - MAXINT;0;",  // 82
    "TRANSPORT.OWN_ADDRESS;IP адрес;Допустимые значения: IP адреса сетевых интерфейсов, установленных на хосте, или 0.0.0.0 (автоопределение);0.0.0.0;",  // 83
    "PDEX.TRANSPORT_ADDRESMAP_TIMEOUT;Целочисленный;0 - 1000;0;",  // 84
    "PDEX.TRANSPORT_CRC_WAIT_TIMEOUT;Целочисленный;1000 - MAXINT;6000;",  // 85
    "PDEX.TRANSPORT_USE_MLOCK;Логический;ДА|НЕТ;НЕТ;",  // 86
    "PDEX.TRANSPORT_FILTER_SIGNALS;Логический;ДА|НЕТ;ДА;",  // 87
    "PDEX.TRANSPORT_KILL_ON_DEADLOCK;Логический;ДА|НЕТ;ДА;",  // 88
    "PDEX.TRANSPORT_DEADLOCK_TIMEOUT;Целочисленный;0 - 600000;10000;",  // 89
    "PDEX.TRANSPORT_KILL_SLOW_READERS;Логический;ДА|НЕТ;ДА;",  // 90
    "PDEX.TRANSPORT_PENDING_MESSAGES_LIMIT;Целочисленный;0 - 100000;500;",  // 91
    "PDEX.TRANSPORT_SLOW_READER_TIMEOUT;Целочисленный;0 - 600000;3000;",  // 92
    "PDEX.KICK_REMOTE_PDEX_ON_TIMEOUT;Логический;ДА|НЕТ;ДА;",  // 93
};

}  // namespace zorv
