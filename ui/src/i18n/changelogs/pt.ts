// The Brazilian Portuguese changelog: a title, an introduction, then one section per release, newest first.
const changelog = `# Histórico de mudanças do Corvantis

O que mudou em cada versão do Corvantis, da mais recente para a mais antiga.

## 0.9.0 — 2026-10-20
### Novo
- Colagem de volta: escolha um item no pop-up da área de transferência e ele é colado na janela em que você estava digitando.
- Depois de uma atualização, um aviso de “Novidades” recebe você com as notas da nova versão.
### Melhorado
- As teclas de atalho podem ser gravadas, verificadas e redefinidas em Configurações → Teclas de atalho.
### Corrigido
- O pop-up da área de transferência mantém o foco do teclado no campo de pesquisa ao abrir.

## 0.7.0 — 2026-10-12
### Novo
- Doze idiomas; todas as janelas mudam juntas quando você escolhe um em Configurações → Idioma.
### Melhorado
- O árabe é exibido da direita para a esquerda.

## 0.6.1 — 2026-10-12
### Corrigido
- Uma nota editada em dois computadores ao mesmo tempo é mantida como cópia em conflito em vez de ser sobrescrita.
- A sincronização tenta de novo sozinha depois que o computador ficou offline.

## 0.6.0 — 2026-10-11
### Novo
- As notas são sincronizadas entre seus computadores pelo Corvantis Cloud, com criptografia de ponta a ponta pela sua frase secreta.
- Um código de sincronização conecta outro computador; uma chave de recuperação desbloqueia suas notas se você esquecer a frase secreta.

## 0.5.0 — 2026-10-11
### Novo
- Aba IA: os limites de uso do Claude Code, Codex e Antigravity, com um anel de uso opcional na bandeja.
- Aba Sistema: carga de CPU, memória e disco, opcionalmente como barras em um ícone da bandeja.

## 0.4.0 — 2026-10-10
### Novo
- Aba Runtimes: instale, remova, atualize e troque versões pelo nvm, rustup, uv e mise.
- Fixe uma versão para a pasta de um projeto, gravada no próprio arquivo de versão, como \`.nvmrc\`.
### Melhorado
- Quando novos terminais executam outra versão que não a padrão, a correção do PATH mostra exatamente o que vai mudar.

## 0.3.1 — 2026-10-09
### Corrigido
- Um processo que sobrevive a um pedido de parada agora oferece “Forçar encerramento”.
- A lista de portas não pisca mais ao ser atualizada.

## 0.3.0 — 2026-10-09
### Novo
- Aba Portas: veja qual programa escuta em cada porta TCP, abra no navegador ou pare.
- Pop-up de nota rápida: digite uma ideia e pressione Enter para guardá-la como nota.

## 0.2.2 — 2026-10-09
### Melhorado
- Imagens grandes copiadas aparecem como miniaturas, então o histórico continua rápido.
### Corrigido
- Pesquisar no histórico da área de transferência com uma ou duas letras volta a encontrar itens.

## 0.2.1 — 2026-10-08
### Corrigido
- Copiar o mesmo texto de novo o leva para o topo em vez de adicionar um segundo item.
- Colar uma imagem em uma nota não leva mais o cursor para o início.

## 0.2.0 — 2026-10-08
### Novo
- Notas em Markdown com imagens, fixação e pesquisa de texto completo; uma nota excluída pode ser recuperada com Desfazer.
- Histórico da área de transferência de texto, imagens e listas de arquivos, com pesquisa e fixação.
- Um ícone na bandeja e teclas de atalho globais: Super+Alt+N para as notas, Super+Alt+V para a área de transferência.
`;
export default changelog;
