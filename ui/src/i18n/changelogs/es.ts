// The Spanish changelog: a title, an introduction, then one section per release, newest first.
const changelog = `# Registro de cambios de Corvantis

Lo que cambió en cada versión de Corvantis, de la más reciente a la más antigua.

## 0.9.0 — 2026-10-20
### Nuevo
- Pegado de vuelta: elige una entrada en la ventana emergente del portapapeles y se pega en la ventana en la que escribías.
- Tras una actualización te recibe un aviso de “Novedades” con las notas de la nueva versión.
### Mejorado
- Las teclas rápidas se pueden grabar, comprobar y restablecer en Ajustes → Teclas rápidas.
### Corregido
- La ventana emergente del portapapeles mantiene el foco del teclado en su campo de búsqueda al abrirse.

## 0.7.0 — 2026-10-12
### Nuevo
- Doce idiomas; todas las ventanas cambian a la vez cuando eliges uno en Ajustes → Idioma.
### Mejorado
- El árabe se muestra de derecha a izquierda.

## 0.6.1 — 2026-10-12
### Corregido
- Una nota editada a la vez en dos equipos se conserva como copia en conflicto en lugar de sobrescribirse.
- La sincronización vuelve a intentarlo por sí sola después de que el equipo estuviera sin conexión.

## 0.6.0 — 2026-10-11
### Nuevo
- Las notas se sincronizan entre tus equipos mediante Corvantis Cloud, con cifrado de extremo a extremo con tu frase de contraseña.
- Un código de sincronización une otro equipo; una clave de recuperación desbloquea tus notas si olvidas la frase de contraseña.

## 0.5.0 — 2026-10-11
### Nuevo
- Pestaña IA: los límites de uso de Claude Code, Codex y Antigravity, con un anillo de uso opcional en la bandeja.
- Pestaña Sistema: carga de CPU, memoria y disco, opcionalmente como barras en un icono de la bandeja.

## 0.4.0 — 2026-10-10
### Nuevo
- Pestaña Runtimes: instala, quita, actualiza y cambia versiones mediante nvm, rustup, uv y mise.
- Fija una versión para la carpeta de un proyecto, escrita en su propio archivo de versión, como \`.nvmrc\`.
### Mejorado
- Cuando las terminales nuevas ejecutan otra versión distinta de la predeterminada, el arreglo del PATH muestra exactamente lo que cambiará.

## 0.3.1 — 2026-10-09
### Corregido
- Un proceso que sobrevive a una petición de detención ahora ofrece “Forzar cierre”.
- La lista de puertos ya no parpadea al actualizarse.

## 0.3.0 — 2026-10-09
### Nuevo
- Pestaña Puertos: mira qué programa escucha en cada puerto TCP, ábrelo en el navegador o detenlo.
- Ventana de nota rápida: escribe una idea y pulsa Enter para guardarla como nota.

## 0.2.2 — 2026-10-09
### Mejorado
- Las imágenes grandes copiadas se muestran como miniaturas, así el historial sigue siendo rápido.
### Corregido
- Buscar en el historial del portapapeles con una o dos letras vuelve a encontrar entradas.

## 0.2.1 — 2026-10-08
### Corregido
- Copiar otra vez el mismo texto lo sube arriba en lugar de añadir una segunda entrada.
- Pegar una imagen en una nota ya no mueve el cursor al principio.

## 0.2.0 — 2026-10-08
### Nuevo
- Notas en Markdown con imágenes, fijado y búsqueda de texto completo; una nota eliminada se puede recuperar con Deshacer.
- Historial del portapapeles de texto, imágenes y listas de archivos, con búsqueda y fijado.
- Un icono en la bandeja y teclas rápidas globales: Super+Alt+N para las notas, Super+Alt+V para el portapapeles.
`;
export default changelog;
