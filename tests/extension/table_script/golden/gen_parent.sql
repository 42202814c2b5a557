CREATE TABLE gold.gen_parent (
    a integer NOT NULL,
    b integer GENERATED ALWAYS AS ((a * 2)) STORED
);
ALTER TABLE ONLY gold.gen_parent ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.gen_parent ALTER COLUMN b SET (pg_attver=N);
ALTER TABLE ONLY gold.gen_parent
    ADD CONSTRAINT gen_parent_pkey PRIMARY KEY (a);
