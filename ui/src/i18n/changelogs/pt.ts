const changelog = `# Registro de alterações

O que mudou em cada versão do Corvantis.

## 0.9.0 — 2026-10-20

### Novo
- Doze idiomas, trocados em todas as janelas de uma vez.
`;
export default changelog;
