<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainWindow</name>
    <message>
        <source>Telora</source>
        <translation>Telora</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Always On Top</source>
        <translation>Toujours au premier plan</translation>
    </message>
    <message>
        <source>Simple View</source>
        <translation>Affichage simple</translation>
    </message>
    <message>
        <source>Go to Telora Home</source>
        <translation>Allez au menu principal de Telora</translation>
    </message>
    <message>
        <source>Log in as a different user...</source>
        <translation>Se connecter comme un utilisateur différent...</translation>
    </message>
    <message>
        <source>About Telora...</source>
        <translation>À propos de Telora...</translation>
    </message>
    <message>
        <source>About Telora</source>
        <translation>À propos de Telora</translation>
    </message>
    <message>
        <source>Ask Telora</source>
        <translation>Demander à Telora</translation>
    </message>
    <message>
        <source>Auto Size</source>
        <translation>Adapter la fenêtre</translation>
    </message>
    <message>
        <source>Lights Out</source>
        <translation>Éteindre les lumières</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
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
        <translation>Téléchargements</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Téléchargement...</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Téléchargé</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Erreur de téléchargement</translation>
    </message>
    <message>
        <source>Download Canceled</source>
        <translation>Téléchargement annulé</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>a download&apos;s failure and its reason</comment>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>The file could not be written: %1</source>
        <translation>Impossible d’écrire le fichier : %1</translation>
    </message>
    <message>
        <source>The server answered %1 %2.</source>
        <translation>Le serveur a répondu %1 %2.</translation>
    </message>
    <message>
        <source>The connection closed before the whole file arrived.</source>
        <translation>La connexion s’est fermée avant l’arrivée du fichier complet.</translation>
    </message>
    <message>
        <source>The download was canceled.</source>
        <translation>Le téléchargement a été annulé.</translation>
    </message>
</context>
</TS>
