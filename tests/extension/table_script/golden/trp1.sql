CREATE TABLE gold.trp1 (
    a integer
);
ALTER TABLE ONLY gold.trp ATTACH PARTITION gold.trp1 FOR VALUES IN (1);
ALTER TABLE ONLY gold.trp1 ALTER COLUMN a SET (pg_attver=N);

ALTER TABLE gold.trp1 ENABLE TRIGGER trp_off;

ALTER TABLE gold.trp1 DISABLE TRIGGER trp_on;
