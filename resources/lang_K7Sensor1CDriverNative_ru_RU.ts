<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>K7Sensor1CDriverNative</name>
    <message>
        <source>Scale test success.</source>
        <translation>Тест весов выполнен успешно.</translation>
    </message>
    <message>
        <source>Scale info: Model %1. Version %2. SN: %3.</source>
        <translation>Информация о весах: Модель %1. Версия %2. Зав. №: %3.</translation>
    </message>
    <message>
        <source>OpenScale</source>
        <translation>Соединение с весами</translation>
    </message>
    <message>
        <source>Bad scale type.</source>
        <translation>Неверный тип весов.</translation>
    </message>
    <message>
        <source>Error load Aclas LS515 internal driver.</source>
        <translation>Ошибка инициализации внутреннего дравера LS515.</translation>
    </message>
    <message>
        <source>Error load Aclas LS215 internal driver.</source>
        <translation>Ошибка инициализации внутреннего дравера LS215.</translation>
    </message>
    <message>
        <source>Error load Aclas LS215 M3 internal driver.</source>
        <translation>Ошибка загрузки внутреннего драйвера весов LS215 M3.</translation>
    </message>
    <message>
        <source>Error test link</source>
        <translation>Ошибка теста связи</translation>
    </message>
    <message>
        <source>Error set date/time</source>
        <translation>Ошибка установки времени/даты</translation>
    </message>
    <message>
        <source>ClearGoods</source>
        <translation>Очистка товаров</translation>
    </message>
    <message>
        <source>Error clear goods data</source>
        <translation>Ошибка очистки данных товаров</translation>
    </message>
    <message>
        <source>RebootScale</source>
        <translation>Перезагрузка весов</translation>
    </message>
    <message>
        <source>Error reboot scale</source>
        <translation>Ошибка перезагрузки весов</translation>
    </message>
    <message>
        <source>UploadGoods</source>
        <translation>Выгрузка товаров</translation>
    </message>
    <message>
        <source>Error XML data parse</source>
        <translation>Ошибка разбора XML пакета с данными</translation>
    </message>
    <message>
        <source>Error XML data parse (%1. Col: %2. Line: %3)</source>
        <translation>Ошибка разбора XML пакета с данными (%1. Col: %2. Line: %3)</translation>
    </message>
    <message>
        <source>All goods</source>
        <translation>Все товары</translation>
    </message>
    <message>
        <source>UploadProductImages</source>
        <translation>Загрузка картинок товаров</translation>
    </message>
    <message>
        <source>Error send images to scale (%1)</source>
        <translation>Ошибка передачи картинки на весы (%1)</translation>
    </message>
    <message>
        <source>Error update goods info (%1)</source>
        <translation>Ошибка выгрузки данных товаров (%1)</translation>
    </message>
    <message>
        <source>Error update PLU names (Note4) (%1)</source>
        <translation>Ошибка обновления расширенных наименований товаров (%1)</translation>
    </message>
    <message>
        <source>Error update ingridients info (%1)</source>
        <translation>Ошибка передачи ингридиентов на весы (%1)</translation>
    </message>
    <message>
        <source>Error upload label template (%1)</source>
        <translation>Ошибка передачи шаблона этикетки на весы (%1)</translation>
    </message>
</context>
</TS>
