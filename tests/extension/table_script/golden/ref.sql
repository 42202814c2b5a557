CREATE TABLE gold.ref (
    id integer NOT NULL,
    code text
);
ALTER TABLE ONLY gold.ref ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.ref ALTER COLUMN code SET (pg_attver=N);
ALTER TABLE ONLY gold.ref
    ADD CONSTRAINT ref_code_key UNIQUE (code);
ALTER TABLE ONLY gold.ref
    ADD CONSTRAINT ref_pkey PRIMARY KEY (id);
