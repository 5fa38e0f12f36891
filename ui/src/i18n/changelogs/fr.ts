// The French changelog: a title, an introduction, then one section per release, newest first.
const changelog = `# Journal des modifications de Corvantis

Ce qui a changé dans chaque version de Corvantis, de la plus récente à la plus ancienne.

## 0.9.0 — 2026-10-20
### Nouveautés
- Collage en retour : choisissez une entrée dans la fenêtre du presse-papiers et elle est collée dans la fenêtre où vous tapiez.
- Après une mise à jour, un message « Nouveautés » vous accueille avec les notes de la nouvelle version.
### Améliorations
- Les raccourcis globaux s’enregistrent, se vérifient et se réinitialisent dans Réglages → Raccourcis globaux.
### Corrections
- La fenêtre du presse-papiers garde le focus du clavier dans son champ de recherche à l’ouverture.

## 0.7.0 — 2026-10-12
### Nouveautés
- Douze langues ; toutes les fenêtres changent ensemble quand vous en choisissez une dans Réglages → Langue.
### Améliorations
- L’arabe s’affiche de droite à gauche.

## 0.6.1 — 2026-10-12
### Corrections
- Une note modifiée en même temps sur deux ordinateurs est conservée comme copie en conflit au lieu d’être écrasée.
- La synchronisation réessaie d’elle-même après une période hors ligne.

## 0.6.0 — 2026-10-11
### Nouveautés
- Les notes se synchronisent entre vos ordinateurs via Corvantis Cloud, chiffrées de bout en bout avec votre phrase secrète.
- Un code de synchronisation fait rejoindre un autre ordinateur ; une clé de récupération déverrouille vos notes si vous oubliez la phrase secrète.

## 0.5.0 — 2026-10-11
### Nouveautés
- Onglet IA : les limites d’utilisation de Claude Code, Codex et Antigravity, avec un anneau d’utilisation facultatif dans la zone de notification.
- Onglet Système : la charge du processeur, de la mémoire et du disque, au besoin sous forme de barres dans une icône de la zone de notification.

## 0.4.0 — 2026-10-10
### Nouveautés
- Onglet Runtimes : installez, supprimez, mettez à jour et changez de version avec nvm, rustup, uv et mise.
- Fixez une version pour un dossier de projet, écrite dans son propre fichier de version comme \`.nvmrc\`.
### Améliorations
- Quand les nouveaux terminaux lancent une autre version que celle par défaut, la réparation du PATH montre exactement ce qu’elle va changer.

## 0.3.1 — 2026-10-09
### Corrections
- Un processus qui survit à une demande d’arrêt propose désormais « Forcer l’arrêt ».
- La liste des ports ne clignote plus pendant son actualisation.

## 0.3.0 — 2026-10-09
### Nouveautés
- Onglet Ports : voyez quel programme écoute sur chaque port TCP, ouvrez-le dans le navigateur ou arrêtez-le.
- Fenêtre de note rapide : tapez une idée et appuyez sur Entrée pour la garder comme note.

## 0.2.2 — 2026-10-09
### Améliorations
- Les grandes images copiées s’affichent en vignettes, l’historique reste donc rapide.
### Corrections
- Chercher dans l’historique du presse-papiers avec une ou deux lettres trouve de nouveau des entrées.

## 0.2.1 — 2026-10-08
### Corrections
- Copier de nouveau le même texte le remonte en tête au lieu d’ajouter une seconde entrée.
- Coller une image dans une note ne ramène plus le curseur au début.

## 0.2.0 — 2026-10-08
### Nouveautés
- Des notes en Markdown avec images, épinglage et recherche plein texte ; une note supprimée se récupère avec Annuler.
- Un historique du presse-papiers pour le texte, les images et les listes de fichiers, avec recherche et épinglage.
- Une icône dans la zone de notification et des raccourcis globaux : Super+Alt+N pour les notes, Super+Alt+V pour le presse-papiers.
`;
export default changelog;
