<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>MainWindow</name>
    <message>
        <source>Telora</source>
        <translation>Telora</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Always On Top</source>
        <translation>Siempre en la parte superior</translation>
    </message>
    <message>
        <source>Simple View</source>
        <translation>Vista simple</translation>
    </message>
    <message>
        <source>Go to Telora Home</source>
        <translation>Ir al menú principal de Telora</translation>
    </message>
    <message>
        <source>Log in as a different user...</source>
        <translation>Iniciar sesión como un usuario diferente...</translation>
    </message>
    <message>
        <source>About Telora...</source>
        <translation>Acerca de Telora...</translation>
    </message>
    <message>
        <source>About Telora</source>
        <translation>Acerca de Telora</translation>
    </message>
    <message>
        <source>Ask Telora</source>
        <translation>Pregunta a Telora</translation>
    </message>
    <message>
        <source>Auto Size</source>
        <translation>Ajustar tamaño</translation>
    </message>
    <message>
        <source>Lights Out</source>
        <translation>Apagar la luz</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ver</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>50%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>100%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>200%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DownloadManagerDialog</name>
    <message>
        <source>Downloads</source>
        <translation>Descargas</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Descargando...</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Descargado</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Descarga fallida</translation>
    </message>
    <message>
        <source>Download Canceled</source>
        <translation>Descarga cancelada</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>a download&apos;s failure and its reason</comment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>The file could not be written: %1</source>
        <translation>No se pudo escribir el archivo: %1</translation>
    </message>
    <message>
        <source>The server answered %1 %2.</source>
        <translation>El servidor respondió %1 %2.</translation>
    </message>
    <message>
        <source>The connection closed before the whole file arrived.</source>
        <translation>La conexión se cerró antes de que llegara el archivo completo.</translation>
    </message>
    <message>
        <source>The download was canceled.</source>
        <translation>La descarga se canceló.</translation>
    </message>
</context>
</TS>
